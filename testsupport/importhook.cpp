#include "importhook.h"

#include <cstring>

static void WriteSlot(void** slot, void* value)
{
    DWORD old = 0;
    VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &old);
    *slot = value;
    VirtualProtect(slot, sizeof(void*), old, &old);
    FlushInstructionCache(GetCurrentProcess(), slot, sizeof(void*));
}

std::vector<void**> FindImportSlots(HMODULE module, const char* dll, const char* function)
{
    std::vector<void**> slots;
    BYTE* base = reinterpret_cast<BYTE*>(module);
    if (base == nullptr)
        return slots;
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0)
        return slots;

    HMODULE target = GetModuleHandleA(dll);
    void* targetAddress =
        target ? reinterpret_cast<void*>(GetProcAddress(target, function)) : nullptr;

    auto* descriptor = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
    for (; descriptor->Name != 0; ++descriptor) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + descriptor->Name), dll) != 0)
            continue;
        auto* addresses = reinterpret_cast<IMAGE_THUNK_DATA*>(base + descriptor->FirstThunk);
        auto* names = descriptor->OriginalFirstThunk
                          ? reinterpret_cast<IMAGE_THUNK_DATA*>(base + descriptor->OriginalFirstThunk)
                          : nullptr;
        for (size_t i = 0; addresses[i].u1.Function != 0; ++i) {
            bool match;
            if (names != nullptr) {
                if (IMAGE_SNAP_BY_ORDINAL(names[i].u1.Ordinal))
                    continue;
                auto* byName =
                    reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names[i].u1.AddressOfData);
                match = std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0;
            } else {
                match = targetAddress != nullptr &&
                        reinterpret_cast<void*>(addresses[i].u1.Function) == targetAddress;
            }
            if (match)
                slots.push_back(reinterpret_cast<void**>(&addresses[i].u1.Function));
        }
    }
    return slots;
}

ImportHook::ImportHook(const char* dll, const char* function, const void* replacement,
                       HMODULE module)
    : original_(nullptr)
{
    slots_ = FindImportSlots(module, dll, function);
    for (void** slot : slots_) {
        if (original_ == nullptr)
            original_ = *slot;
        WriteSlot(slot, const_cast<void*>(replacement));
    }
    if (original_ == nullptr) {
        HMODULE target = GetModuleHandleA(dll);
        if (target != nullptr)
            original_ = reinterpret_cast<void*>(GetProcAddress(target, function));
    }
}

ImportHook::~ImportHook()
{
    for (void** slot : slots_)
        WriteSlot(slot, original_);
}
