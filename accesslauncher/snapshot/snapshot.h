// A snapshot of the Access registrations the launch may change, kept in
// memory for one launch or carried between runs through the snapshot file.
#pragma once

class RegistrySnapshot {
public:
    explicit RegistrySnapshot(int fileMode) : fileMode_(fileMode) {}
    int FileMode() const { return fileMode_; }

private:
    RegistrySnapshot(const RegistrySnapshot&) = delete;
    RegistrySnapshot& operator=(const RegistrySnapshot&) = delete;
    int fileMode_;
};

// Adds one entry per value of the Access key list.
void AddAccessKeys(RegistrySnapshot& snapshot);

// Reads the entries' current values (and, in file mode, writes the file).
void Capture(RegistrySnapshot& snapshot);

// Writes the captured values back (in file mode, from the file).
void Restore(RegistrySnapshot& snapshot);
