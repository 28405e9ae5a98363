/*
 * Redirects calls from a loaded module to one dll!function onto a replacement, and puts the old
 * pointers back when the hook is destroyed. FindImportSlots walks the module's import directory.
 * FindLateBindingSlots scans the section named QUILL_LATE_SECTION for tagged LateBinding entries.
 * The constructor joins both lists, saves each slot's value, and writes the replacement through
 * WriteSlot.
 */
#include "importhook.h"

#include <cstring>

#include "support/systemlibs.h"

// The slot may sit on a read-only page, so that one pointer is made writable for the write and its
// earlier protection is then restored.
static void WriteSlot(void** slot, void* value)
{
    DWORD old = 0;
    VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &old);
    *slot = value;
    VirtualProtect(slot, sizeof(void*), old, &old);
    FlushInstructionCache(GetCurrentProcess(), slot, sizeof(void*));
}

// The module must be a loaded image. The NT headers are found at the e_lfanew offset from the
// base, and a null base gives null.
static IMAGE_NT_HEADERS* NtHeaders(BYTE* base)
{
    if (base == nullptr)
        return nullptr;
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    return reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
}

std::vector<void**> FindImportSlots(HMODULE module, const char* dll, const char* function)
{
    std::vector<void**> slots;
    BYTE* base = reinterpret_cast<BYTE*>(module);
    IMAGE_NT_HEADERS* nt = NtHeaders(base);
    if (nt == nullptr)
        return slots;
    const IMAGE_DATA_DIRECTORY& directory =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0)
        return slots;

    // targetAddress is used only for a descriptor without OriginalFirstThunk. Names are then
    // unavailable, so a slot matches when its bound address equals this export's address.
    HMODULE target = GetModuleHandleA(dll);
    void* targetAddress =
        target ? reinterpret_cast<void*>(GetProcAddress(target, function)) : nullptr;

    auto* descriptor = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
    // The descriptor array ends with an entry whose Name is 0.
    for (; descriptor->Name != 0; ++descriptor) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + descriptor->Name), dll) != 0)
            continue;
        auto* addresses = reinterpret_cast<IMAGE_THUNK_DATA*>(base + descriptor->FirstThunk);
        auto* names = descriptor->OriginalFirstThunk
                          ? reinterpret_cast<IMAGE_THUNK_DATA*>(base + descriptor->OriginalFirstThunk)
                          : nullptr;
        // FirstThunk holds the bound addresses and OriginalFirstThunk the parallel name entries,
        // so index i names slot i. Imports by ordinal have no name to compare and are skipped.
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

std::vector<void**> FindLateBindingSlots(HMODULE module, const char* dll, const char* function)
{
    std::vector<void**> slots;
    BYTE* base = reinterpret_cast<BYTE*>(module);
    IMAGE_NT_HEADERS* nt = NtHeaders(base);
    if (nt == nullptr)
        return slots;
    IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
        // Section names are eight bytes and need not end in a null, hence a bounded compare.
        if (std::strncmp(reinterpret_cast<const char*>(section->Name), QUILL_LATE_SECTION,
                         IMAGE_SIZEOF_SHORT_NAME) != 0)
            continue;
        BYTE* at = base + section->VirtualAddress;
        BYTE* end = at + section->Misc.VirtualSize;
        // Entries are whole and aligned; anything else there is padding.
        while (at + sizeof(LateBinding) <= end) {
            auto* binding = reinterpret_cast<LateBinding*>(at);
            // Words without the tag are stepped over one DWORD at a time until an entry lines up.
            if (binding->tag != kLateBindingTag) {
                at += sizeof(DWORD);
                continue;
            }
            // The library name is compared ignoring case, as Windows treats DLL names. The
            // function name must match exactly.
            if (lstrcmpiA(binding->library, dll) == 0 &&
                std::strcmp(binding->function, function) == 0)
                slots.push_back(const_cast<void**>(&binding->address));
            at += sizeof(LateBinding);
        }
    }
    return slots;
}

ImportHook::ImportHook(const char* dll, const char* function, const void* replacement,
                       HMODULE module)
    : original_(nullptr)
{
    std::vector<void**> found = FindImportSlots(module, dll, function);
    std::vector<void**> late = FindLateBindingSlots(module, dll, function);
    found.insert(found.end(), late.begin(), late.end());
    for (void** slot : found) {
        slots_.push_back(Slot{slot, *slot});
        // Only the first slot's value becomes original_, while each slot keeps its own value for
        // restoring.
        if (original_ == nullptr)
            original_ = *slot;
        WriteSlot(slot, const_cast<void*>(replacement));
    }
    // A late-bound slot holds null until the product first calls it, so original_ can still be
    // null here even when slots were patched. The DLL is loaded only when late bindings for it
    // exist.
    if (original_ == nullptr) {
        // Not imported, or late-bound and not called yet.
        HMODULE target = GetModuleHandleA(dll);
        if (target == nullptr && !late.empty())
            target = LoadLibraryA(dll);
        if (target != nullptr)
            original_ = reinterpret_cast<void*>(GetProcAddress(target, function));
    }
}

// If two hooks patch the same slot, the second one saves the first one's replacement. They must
// therefore be destroyed in reverse order of creation for the first value to come back.
ImportHook::~ImportHook()
{
    // A late-bound slot goes back to unresolved, as it was.
    for (const Slot& slot : slots_)
        WriteSlot(slot.address, slot.before);
}
