#pragma once
// One owner for a Windows handle of any kind, so every path out of a routine
// closes what it opened. Header only, so that every program and library can
// include it (target common_handle).

#include <windows.h>

#include <cstdint>
#include <type_traits>

// Owns a handle of type T that Close releases. Empty is the value meaning "no
// handle" as an integer (0, or -1 for INVALID_HANDLE_VALUE), since a handle
// constant cannot be a template argument.
template <typename T, auto Close, std::intptr_t Empty = 0>
class Handle {
    static_assert(std::is_pointer<T>::value, "a Windows handle is a pointer type");

public:
    Handle() : value_(None()) {}
    explicit Handle(T value) : value_(value) {}
    ~Handle() { reset(); }

    Handle(Handle&& other) : value_(other.release()) {}
    Handle& operator=(Handle&& other)
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    T get() const { return value_; }
    explicit operator bool() const { return value_ != None(); }

    // Gives the handle up without closing it.
    T release()
    {
        T value = value_;
        value_ = None();
        return value;
    }

    // Closes the handle held, if any, and holds value instead.
    void reset(T value = None())
    {
        if (value_ != None())
            Close(value_);
        value_ = value;
    }

    // For the functions that hand a new handle back through a pointer:
    // closes the one held first.
    T* out()
    {
        reset();
        return &value_;
    }

    static T None() { return reinterpret_cast<T>(Empty); }

private:
    T value_;
};

using RegKey = Handle<HKEY, RegCloseKey>;
using FileHandle = Handle<HANDLE, CloseHandle, -1>;
using FindHandle = Handle<HANDLE, FindClose, -1>;
using LocalMemory = Handle<HLOCAL, LocalFree>;
using ServiceHandle = Handle<SC_HANDLE, CloseServiceHandle>;
