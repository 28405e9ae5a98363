/*
 * Builds and parses the plain lines of the snapshot file and wraps them in the snapshot cipher. On
 * capture, one line per value is appended by AppendSnapshotTextLine or AppendSnapshotNumberLine,
 * and EncipherSnapshot then pads and enciphers the text. On reading, ReadSnapshotText deciphers,
 * strips the padding and splits each line into a triple. Each triple's path equals
 * SnapshotEntryPath for the same value. Both ends call BlowfishSetKey themselves, so the chaining
 * starts over for each file.
 */
#include "snapshottext.h"

#include "blowfish.h"

namespace {

void AppendLineStart(std::string& plain, const std::string& rootName, const std::string& subkey,
                     const std::string& valueName)
{
    plain += rootName;
    plain += '\\';
    plain += subkey;
    plain += '\t';
    plain += valueName;
    plain += '=';
}

void TrimTrailingBlanks(std::string& field)
{
    // A field made only of blanks becomes empty.
    size_t end = field.find_last_not_of(' ');
    field.erase(end == std::string::npos ? 0 : end + 1);
}

// Fields of a line split at every "=" and TAB; empty ones are dropped.
std::vector<std::string> SplitFields(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    // Using <= lets a field end at the line's end, and start passing the size ends the loop. For
    // example, "a\t=b" gives "a" and "b", and the empty field between TAB and "=" is dropped.
    while (start <= line.size()) {
        size_t end = line.find_first_of("=\t", start);
        if (end == std::string::npos)
            end = line.size();
        if (end > start)
            fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

}  // namespace

std::string SnapshotEntryPath(const std::string& rootName, const std::string& subkey,
                              const std::string& valueName)
{
    // An empty value name adds nothing, so the default value's path is root\subkey, the same
    // string a three-field line yields.
    std::string path = rootName + "\\" + subkey;
    if (!valueName.empty())
        path += "\\" + valueName;
    return path;
}

bool SnapshotCarriesText(const std::string& text)
{
    return !text.empty() && text.find_first_of("\n\t=") == std::string::npos;
}

void AppendSnapshotTextLine(std::string& plain, const std::string& rootName,
                            const std::string& subkey, const std::string& valueName,
                            const std::string& text, bool expandable)
{
    AppendLineStart(plain, rootName, subkey, valueName);
    plain += expandable ? "REG_EXPAND_SZ\t" : "REG_SZ\t";
    plain += text;
    plain += '\n';
}

void AppendSnapshotNumberLine(std::string& plain, const std::string& rootName,
                              const std::string& subkey, const std::string& valueName,
                              uint32_t number)
{
    AppendLineStart(plain, rootName, subkey, valueName);
    plain += "REG_DWORD\t";
    plain += std::to_string(number);
    plain += '\n';
}

std::string EncipherSnapshot(const std::string& plain)
{
    std::string bytes = plain;
    // Pads to the next multiple of 8: a 46-byte text gets two 0xFF bytes, and a 48-byte text gets
    // none.
    bytes.append((8 - bytes.size() % 8) % 8, '\xFF');
    BlowfishSetKey();
    BlowfishEncryptCbc(bytes.size(), reinterpret_cast<uint8_t*>(&bytes[0]));
    return bytes;
}

std::vector<SnapshotTriple> ReadSnapshotText(std::string bytes)
{
    std::vector<SnapshotTriple> triples;
    if (bytes.empty())
        return triples;
    BlowfishSetKey();
    BlowfishDecryptCbc(bytes.size(), reinterpret_cast<uint8_t*>(&bytes[0]));

    size_t end = bytes.find_last_not_of('\xFF');
    bytes.erase(end == std::string::npos ? 0 : end + 1);
    size_t nul = bytes.find('\0');
    if (nul != std::string::npos)
        bytes.erase(nul);

    size_t start = 0;
    while (start < bytes.size()) {
        size_t lineEnd = bytes.find('\n', start);
        if (lineEnd == std::string::npos)
            break;
        std::vector<std::string> fields = SplitFields(bytes.substr(start, lineEnd - start));
        start = lineEnd + 1;

        SnapshotTriple triple;
        // A default value's line has an empty value name, so "\t=" yields no field:
        // "HKEY_CLASSES_ROOT\.mdb", "REG_SZ", "Access.MDBFile".
        if (fields.size() == 3) {
            triple.entryPath = fields[0];
            triple.type = fields[1];
            triple.data = fields[2];
        } else if (fields.size() == 4) {
            TrimTrailingBlanks(fields[0]);
            triple.entryPath = fields[0] + "\\" + fields[1];
            triple.type = fields[2];
            triple.data = fields[3];
        } else {
            continue;
        }
        // Data is not trimmed, so a text's trailing blanks come back as they were written.
        TrimTrailingBlanks(triple.entryPath);
        TrimTrailingBlanks(triple.type);
        triples.push_back(triple);
    }
    return triples;
}

bool ParseSnapshotNumber(const std::string& data, uint32_t& number)
{
    // Ten digits reach at most 9999999999, which fits uint64_t. The range check below then rejects
    // "4294967296" and accepts "4294967295". Leading zeros pass within the ten characters.
    if (data.empty() || data.size() > 10)
        return false;
    uint64_t value = 0;
    for (char c : data) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + uint64_t(c - '0');
    }
    if (value > 0xFFFFFFFFu)
        return false;
    number = uint32_t(value);
    return true;
}
