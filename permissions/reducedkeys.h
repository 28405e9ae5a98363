// Which registry keys the permissions program resets: the Access keys cut
// down to their top-level key (two levels for class, interface, type-library
// and MIME keys), so that subkeys are reached through inheritance.
#pragma once
#include <string>
#include <vector>

// Sorted (A to Z folded), upper-cased and cut down; a one-part key is kept
// every time it occurs, a cut-down key only when it differs from the entry
// before it.
std::vector<std::string> ReduceKeyList(const std::vector<std::string>& subkeys);

// The classes-root keys of the Access key list, reduced as above.
std::vector<std::string> ReducedAccessKeys();

// The machine keys of the Access key list, sorted and upper-cased, not cut.
std::vector<std::string> MachineAccessKeys();

// True when the whole parameter text is the word "noprogress", in any case.
bool IsNoProgressParameter(const char* parameters);
