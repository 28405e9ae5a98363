// Replaces a named import of a module (the test executable by default, or a
// DLL) by another function for the life of the object, then puts it back.
// Product code calls the Windows API directly; tests see and steer those calls
// through its import address table, or, for the libraries the product loads
// when first needed, through the module's table of late-bound functions. A test function that calls the hooked
// function itself should not also call it after removing the hook: the
// compiler may reuse the address it loaded the first time.
#pragma once
#include <windows.h>
#include <vector>

class ImportHook {
public:
    ImportHook(const char* dll, const char* function, const void* replacement,
               HMODULE module = GetModuleHandleA(nullptr));
    ~ImportHook();

    bool Installed() const { return !slots_.empty(); }

    // The function the import pointed at before.
    template <class F>
    F Original() const { return reinterpret_cast<F>(original_); }

private:
    ImportHook(const ImportHook&) = delete;
    ImportHook& operator=(const ImportHook&) = delete;

    struct Slot {
        void** address;
        void* before;
    };
    std::vector<Slot> slots_;
    void* original_;
};

// The import table slots of module that hold dll!function.
std::vector<void**> FindImportSlots(HMODULE module, const char* dll, const char* function);

// The slots of module's late-bound functions that stand for dll!function
// (null until the product first calls it).
std::vector<void**> FindLateBindingSlots(HMODULE module, const char* dll, const char* function);
