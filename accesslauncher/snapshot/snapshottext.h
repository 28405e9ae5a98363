// The snapshot file's text: one line per captured value, padded with 0xFF
// bytes to whole cipher blocks and enciphered; and the rules that read such a
// file back into (entry path, type, data) triples. Portable.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Root name, a backslash, the subkey and, for a named value, a backslash and
// the value name: how a line of the file names the value it holds.
std::string SnapshotEntryPath(const std::string& rootName, const std::string& subkey,
                              const std::string& valueName);

// Whether the line format carries this text back unchanged: a line feed, a
// TAB or an "=" would split it, and an empty text leaves too few fields.
bool SnapshotCarriesText(const std::string& text);

// One line: root name, "\", subkey, TAB, value name, "=", type, TAB, data, LF.
// An expandable text carries the type word "REG_EXPAND_SZ", a plain one
// "REG_SZ", which is all that files of earlier releases hold.
void AppendSnapshotTextLine(std::string& plain, const std::string& rootName,
                            const std::string& subkey, const std::string& valueName,
                            const std::string& text, bool expandable = false);
void AppendSnapshotNumberLine(std::string& plain, const std::string& rootName,
                              const std::string& subkey, const std::string& valueName,
                              uint32_t number);

// The plain text padded with 0xFF to a multiple of 8 and enciphered: the
// file's bytes (empty for an empty text).
std::string EncipherSnapshot(const std::string& plain);

struct SnapshotTriple {
    std::string entryPath;
    std::string type;
    std::string data;
};

// A file's bytes deciphered (when their length allows), stripped of trailing
// 0xFF and of anything from the first NUL, and split into triples; lines that
// do not give three or four fields are left out, and so is a last line
// without its line feed: the file was cut there.
std::vector<SnapshotTriple> ReadSnapshotText(std::string bytes);

// A triple's data as a number: unsigned decimal digits only, at most
// 4294967295. False for anything else.
bool ParseSnapshotNumber(const std::string& data, uint32_t& number);
