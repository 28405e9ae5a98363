// The registry values that belong to an Access installation: the values the
// launcher keeps a snapshot of, and the keys whose permissions the
// permissions program resets. One table, compiled into both programs.
#pragma once
#include <cstddef>

enum class KeyRoot { ClassesRoot, LocalMachine };

struct AccessKey {
    KeyRoot root;
    const char* subkey;     // below the root, letter case as Access writes it
    const char* valueName;  // "" is the key's default value
};

const size_t kAccessKeyCount = 351;
const size_t kAccessClassesRootCount = 349;  // these rows come first

extern const AccessKey kAccessKeys[kAccessKeyCount];
