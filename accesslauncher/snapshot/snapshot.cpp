#include "snapshot.h"

#include <cstring>
#include <memory>
#include <new>

#include "accesskeys.h"
#include "core/registry.h"
#include "core/system.h"
#include "snapshottext.h"

namespace {

// The new file is made whole under another name and only then moved over
// the old one: a run killed, a disk full or a power cut part-way leaves the
// previous file (or none), never one whose last line restores a cut text.
void WriteSnapshotFile(const std::string& plain)
{
    std::string bytes = EncipherSnapshot(plain);
    std::string path = SnapshotFilePath();
    std::string temporary = path + ".tmp";
    HANDLE file = CreateFileA(temporary.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    BOOL ok = TRUE;
    if (!bytes.empty())
        ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ok = ok && written == bytes.size() && FlushFileBuffers(file);
    CloseHandle(file);
    // The data is on the disk before the rename. Write-through would only
    // matter for a move across volumes; Wine makes it a second flush.
    if (ok && !MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        // Windows 9x has no MoveFileEx; there the old file goes first.
        ok = GetLastError() == ERROR_CALL_NOT_IMPLEMENTED &&
             (DeleteFileA(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) &&
             MoveFileA(temporary.c_str(), path.c_str());
    }
    if (!ok)
        DeleteFileA(temporary.c_str());
}

// The file's triples; the file is deleted once it was opened, whatever
// happens while it is read.
std::vector<SnapshotTriple> ReadSnapshotFile()
{
    std::vector<SnapshotTriple> triples;
    std::string path = SnapshotFilePath();
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return triples;
    try {
        DWORD size = GetFileSize(file, nullptr);
        std::string bytes;
        if (size != INVALID_FILE_SIZE && size > 0)
            bytes.resize(size);
        DWORD read = 0;
        if (!bytes.empty() && !ReadFile(file, &bytes[0], size, &read, nullptr))
            read = 0;
        bytes.resize(read);
        if (!bytes.empty())
            triples = ReadSnapshotText(bytes);
    } catch (const std::bad_alloc&) {
        triples.clear();
    }
    CloseHandle(file);
    DeleteFileA(path.c_str());
    return triples;
}

LONG CaptureEntry(RegistrySnapshotEntry& entry)
{
    const char* subkey = entry.subkey.c_str();
    const char* name = entry.valueName.c_str();
    DWORD type = REG_SZ;
    LONG rc = ReadRegString(entry.root, subkey, name, entry.text, &type);
    entry.type = type == REG_EXPAND_SZ ? REG_EXPAND_SZ : REG_SZ;
    if (rc == ERROR_INVALID_DATA) {
        entry.type = REG_DWORD;
        DWORD number = 0;
        rc = ReadRegDword(entry.root, subkey, name, number);
        entry.number = number;
    }
    entry.captured = rc == ERROR_SUCCESS ? 1 : 0;
    return rc;
}

// Whether entry's key is key's own or lies below it, in the same view.
bool IsInOrBelow(const RegistrySnapshotEntry& key, const RegistrySnapshotEntry& entry)
{
    const size_t length = key.subkey.size();
    return entry.root == key.root && entry.subkey.size() >= length &&
           (entry.subkey.size() == length || entry.subkey[length] == '\\') &&
           _strnicmp(entry.subkey.c_str(), key.subkey.c_str(), length) == 0 &&
           RegistryViewOf(entry.root, entry.subkey.c_str()) ==
               RegistryViewOf(key.root, key.subkey.c_str());
}

bool KeyIsMissing(const RegistrySnapshotEntry& entry)
{
    RegKey key;
    return RegOpenKeyExA(entry.root, entry.subkey.c_str(), 0,
                         kReadAccess | RegistryViewOf(entry.root, entry.subkey.c_str()),
                         key.out()) == ERROR_FILE_NOT_FOUND;
}

// Reads every entry. Most keys of the list are missing where an Access
// version is not installed; a key found missing is not asked for again for
// the values in it or below it.
void CaptureEntries(std::vector<RegistrySnapshotEntry>& entries)
{
    std::vector<size_t> missing;
    for (size_t i = 0; i < entries.size(); ++i) {
        RegistrySnapshotEntry& entry = entries[i];
        bool known = false;
        for (auto m = missing.rbegin(); m != missing.rend() && !known; ++m)
            known = IsInOrBelow(entries[*m], entry);
        if (known) {
            entry.captured = 0;
            continue;
        }
        if (CaptureEntry(entry) != ERROR_FILE_NOT_FOUND)
            continue;
        bool asked = false;
        for (size_t j = i + 1; j < entries.size() && !asked; ++j)
            asked = IsInOrBelow(entry, entries[j]);
        if (asked && KeyIsMissing(entry))
            missing.push_back(i);
    }
}

bool IsText(const RegistrySnapshotEntry& entry)
{
    return entry.type == REG_SZ || entry.type == REG_EXPAND_SZ;
}

void MarkFromFile(RegistrySnapshot& snapshot)
{
    std::vector<RegistrySnapshotEntry>& entries = snapshot.Entries();
    std::vector<std::string> paths;
    paths.reserve(entries.size());
    for (const RegistrySnapshotEntry& entry : entries)
        paths.push_back(SnapshotEntryPath(RootKeyName(entry.root), entry.subkey, entry.valueName));

    for (const SnapshotTriple& triple : ReadSnapshotFile()) {
        // The first entry with exactly this path; repeated rows share it.
        size_t i = 0;
        while (i < paths.size() && paths[i] != triple.entryPath)
            ++i;
        if (i == paths.size())
            continue;
        RegistrySnapshotEntry& entry = entries[i];
        uint32_t number = 0;
        if (triple.type == "REG_SZ" || triple.type == "REG_EXPAND_SZ") {
            entry.captured = 1;
            entry.type = triple.type == "REG_SZ" ? REG_SZ : REG_EXPAND_SZ;
            entry.text = triple.data;
        } else if (triple.type == "REG_DWORD" && ParseSnapshotNumber(triple.data, number)) {
            entry.captured = 1;
            entry.type = REG_DWORD;
            entry.number = number;
        }
    }
}

}  // namespace

std::string SnapshotFilePath()
{
    return GetTempFolder() + "~VYReg.dat";
}

std::string RootKeyName(HKEY root)
{
    if (root == HKEY_CLASSES_ROOT)
        return "HKEY_CLASSES_ROOT";
    if (root == HKEY_CURRENT_USER)
        return "HKEY_CURRENT_USER";
    if (root == HKEY_LOCAL_MACHINE)
        return "HKEY_LOCAL_MACHINE";
    if (root == HKEY_USERS)
        return "HKEY_USERS";
    return std::string();
}

void RegistrySnapshot::AddEntry(HKEY root, const char* subkey, const char* valueName)
{
    RegistrySnapshotEntry entry;
    entry.root = root;
    entry.subkey = subkey;
    entry.valueName = valueName;
    entries_.push_back(entry);
}

void AddAccessKeys(RegistrySnapshot& snapshot)
{
    try {
        snapshot.Entries().reserve(snapshot.Entries().size() + kAccessKeyCount);
        for (const AccessKey& key : kAccessKeys) {
            HKEY root = key.root == KeyRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CLASSES_ROOT;
            snapshot.AddEntry(root, key.subkey, key.valueName);
        }
    } catch (const std::bad_alloc&) {
        // A shorter list only means fewer values are put back.
    }
}

void Capture(RegistrySnapshot& snapshot)
{
    try {
        CaptureEntries(snapshot.Entries());
        std::string plain;
        for (RegistrySnapshotEntry& entry : snapshot.Entries()) {
            if (snapshot.FileMode() != 1 || entry.captured != 1)
                continue;
            std::string rootName = RootKeyName(entry.root);
            if (IsText(entry)) {
                // A text the line cannot carry would come back cut or not at
                // all; leaving it out keeps a cut one from being written.
                if (SnapshotCarriesText(entry.text))
                    AppendSnapshotTextLine(plain, rootName, entry.subkey, entry.valueName,
                                           entry.text, entry.type == REG_EXPAND_SZ);
            } else {
                AppendSnapshotNumberLine(plain, rootName, entry.subkey, entry.valueName,
                                         entry.number);
            }
        }
        if (snapshot.FileMode() == 1)
            WriteSnapshotFile(plain);
    } catch (const std::bad_alloc&) {
        // Without memory there is no file: nothing half-written is left.
    }
}

void Restore(RegistrySnapshot& snapshot)
{
    try {
        if (snapshot.FileMode() == 1)
            MarkFromFile(snapshot);
    } catch (const std::bad_alloc&) {
    }
    for (const RegistrySnapshotEntry& entry : snapshot.Entries()) {
        if (entry.captured != 1)
            continue;
        if (IsText(entry))
            WriteRegString(entry.root, entry.subkey.c_str(), entry.valueName.c_str(),
                           entry.text.c_str(), 1, entry.type);
        else if (entry.type == REG_DWORD)
            WriteRegDword(entry.root, entry.subkey.c_str(), entry.valueName.c_str(),
                          entry.number);
    }
}

const char kSnapshotLockName[] = "AmbrelRegistrySnapshot";

SnapshotLock::SnapshotLock() : mutex_(nullptr), held_(false)
{
    std::string name = std::string("Local\\") + kSnapshotLockName;
    mutex_ = CreateMutexA(nullptr, FALSE, name.c_str());
    // Windows before 2000 knows no session namespace.
    if (mutex_ == nullptr)
        mutex_ = CreateMutexA(nullptr, FALSE, kSnapshotLockName);
}

SnapshotLock::~SnapshotLock()
{
    Release();
    if (mutex_ != nullptr)
        CloseHandle(mutex_);
}

SnapshotLock::Result SnapshotLock::Take(DWORD waitMs)
{
    if (mutex_ == nullptr)
        return kNoLock;
    if (held_)
        return kTaken;
    switch (WaitForSingleObject(mutex_, waitMs)) {
    case WAIT_OBJECT_0:
        held_ = true;
        return kTaken;
    case WAIT_ABANDONED:
        held_ = true;
        return kTakenAbandoned;
    case WAIT_TIMEOUT:
        return kBusy;
    default:
        return kNoLock;
    }
}

void SnapshotLock::Release()
{
    if (held_)
        ReleaseMutex(mutex_);
    held_ = false;
}
