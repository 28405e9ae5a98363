// A snapshot of the Access registrations the launch may change, kept in
// memory for one launch or carried between runs through the snapshot file.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// One captured value. type REG_SZ or REG_EXPAND_SZ is text (written back
// with the type it was read with), REG_DWORD a 32-bit number, 0 not read yet.
struct RegistrySnapshotEntry {
    HKEY root;
    std::string subkey;
    std::string valueName;  // "" = the key's default value
    int captured = 0;       // 1: write it back on restore
    DWORD type = 0;
    uint32_t number = 0;
    std::string text;
};

class RegistrySnapshot {
public:
    // fileMode 1: capture writes, and restore reads, the snapshot file.
    explicit RegistrySnapshot(int fileMode) : fileMode_(fileMode) {}
    int FileMode() const { return fileMode_; }

    void AddEntry(HKEY root, const char* subkey, const char* valueName);
    std::vector<RegistrySnapshotEntry>& Entries() { return entries_; }
    const std::vector<RegistrySnapshotEntry>& Entries() const { return entries_; }

private:
    RegistrySnapshot(const RegistrySnapshot&) = delete;
    RegistrySnapshot& operator=(const RegistrySnapshot&) = delete;
    int fileMode_;
    std::vector<RegistrySnapshotEntry> entries_;
};

// Adds one entry per value of the Access key list, in the list's order.
void AddAccessKeys(RegistrySnapshot& snapshot);

// Reads the entries' current values (and, in file mode, writes the file).
void Capture(RegistrySnapshot& snapshot);

// Writes the captured values back (in file mode, first marks them from the
// file, which is deleted). Write failures are ignored entry by entry.
void Restore(RegistrySnapshot& snapshot);

// "~VYReg.dat" in the temporary folder.
std::string SnapshotFilePath();

// The root's name in a line of the file; empty for other roots.
std::string RootKeyName(HKEY root);

// Held by a run from its capture to its restore. A second launch that
// captured while the first had the registry prepared would write the
// prepared values back after the first restored the originals. Per session,
// so that users of one terminal server do not wait for each other.
class SnapshotLock {
public:
    enum Result {
        kTaken,
        kTakenAbandoned,  // the last holder ended without restoring
        kBusy,            // still held by another run after the wait
        kNoLock,          // no lock could be made: go on without
    };
    SnapshotLock();
    ~SnapshotLock();
    Result Take(DWORD waitMs);
    void Release();

private:
    SnapshotLock(const SnapshotLock&) = delete;
    SnapshotLock& operator=(const SnapshotLock&) = delete;
    HANDLE mutex_;
    bool held_;
};

// How long a run waits for another one's restore: longer than a launch
// normally holds the lock (up to a minute for Access's window, then the
// launch's own wait, 15 s unless told otherwise).
const DWORD kSnapshotLockWaitMs = 120000;

// The lock's name; also without the session prefix where Windows has no
// session namespaces.
extern const char kSnapshotLockName[];
