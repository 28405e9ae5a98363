/*
 * Reads the launcher's leading dash options into LaunchOptions and rewrites the Access command
 * line as plain text. ParseCommandLine cuts each option name at the next space or '=' and looks it
 * up case-insensitively in kOptions. It then hands the rest of the line to TakeDecimal or
 * TakeQuoted, which consume the value from its front and store it through the row's apply lambda.
 * Parsing stops at the first text that does not start with '-', and that text becomes
 * parsedCmdLine. ExtractDatabasePath, RewriteForWindowsProfile and ExpandPlaceholderValues work
 * only on the strings the caller passes in.
 */
#include "options.h"

#include <climits>
#include <cstddef>

namespace {

enum class OptionKind { Flag, Decimal, Quoted };

// One table row: the option name with its dash, how its value is read, and the setter that stores
// it. apply gets nullptr for a Flag and the value text otherwise.
struct OptionRow {
    const char* name;
    OptionKind kind;
    void (*apply)(LaunchOptions& o, const std::string* value);
};

// Leading digits with an optional sign, 0 when there are none. Out-of-range
// values stop at the int32 limits instead of wrapping.
int32_t DecimalValue(const std::string& text)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Example: "-12ab" reads the sign, then 1 and 2, stops at 'a' and returns -12, while "x5" has
    // no leading digit and gives 0.
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // The cap is INT32_MAX + 1 rather than INT32_MAX so that a negated value can still reach
        // INT32_MIN. Capping after each digit also keeps the long long from overflowing.
        if (value > static_cast<long long>(INT32_MAX) + 1)
            value = static_cast<long long>(INT32_MAX) + 1;
    }
    if (negative)
        value = -value;
    // Only the positive side can leave the range after negation: "99999999999" caps at 2147483648
    // and ends as 2147483647, while "-99999999999" ends as -2147483648.
    if (value > INT32_MAX)
        value = INT32_MAX;
    return static_cast<int32_t>(value);
}

// Names are compared whole against the cut name, so -WAIT never matches -WAITFORACCESSTOCLOSE. A
// later option overwrites an earlier one for the same field, as -NORMAL after -MIN does.
const OptionRow kOptions[] = {
    {"-OPENKEYS", OptionKind::Flag, [](LaunchOptions& o, const std::string*) { o.openKeys = 1; }},
    {"-CAPTURE", OptionKind::Flag, [](LaunchOptions& o, const std::string*) { o.capture = 1; }},
    {"-RESTORE", OptionKind::Flag, [](LaunchOptions& o, const std::string*) { o.restore = 1; }},
    {"-NOPROGRESS", OptionKind::Flag,
     [](LaunchOptions& o, const std::string*) { o.noProgress = 1; }},
    {"-MIN", OptionKind::Flag, [](LaunchOptions& o, const std::string*) { o.showMode = 2; }},
    {"-NORMAL", OptionKind::Flag, [](LaunchOptions& o, const std::string*) { o.showMode = 1; }},
    {"-LOGGING", OptionKind::Flag, [](LaunchOptions& o, const std::string*) { o.logging = 1; }},
    {"-SUBFOLDERS", OptionKind::Flag,
     [](LaunchOptions& o, const std::string*) { o.subfolders = 1; }},
    {"-WINDOWSPROFILE", OptionKind::Flag,
     [](LaunchOptions& o, const std::string*) { o.bWindowsProfile = 1; }},
    {"-WAITFORACCESSTOCLOSE", OptionKind::Flag,
     [](LaunchOptions& o, const std::string*) { o.waitForAccessToClose = 1; }},
    {"-LANG", OptionKind::Decimal,
     [](LaunchOptions& o, const std::string* v) { o.lang = DecimalValue(*v); }},
    {"-WAIT", OptionKind::Decimal,
     [](LaunchOptions& o, const std::string* v) { o.waitMs = DecimalValue(*v); }},
    {"-CMD", OptionKind::Quoted, [](LaunchOptions& o, const std::string* v) { o.cmdKey = *v; }},
    {"-VALUE", OptionKind::Quoted,
     [](LaunchOptions& o, const std::string* v) { o.valueName = *v; }},
    {"-TRUSTEDFOLDER", OptionKind::Quoted,
     [](LaunchOptions& o, const std::string* v) { o.trustedFolder = *v; }},
    {"-SECFILE", OptionKind::Quoted,
     [](LaunchOptions& o, const std::string* v) { o.secFile = *v; }},
};

// "=digits" up to the next space; the space is consumed too. A lone "=" or a
// missing "=" consumes nothing and leaves the field alone.
void TakeDecimal(const OptionRow& row, LaunchOptions& options, std::string& remaining)
{
    if (remaining.size() <= 1 || remaining[0] != '=')
        return;
    // Example: "=500 rest" has its space at 4, takes "500", consumes 5 characters and leaves
    // "rest". Non-digit text such as "=abc" is still applied and stores 0.
    size_t space = remaining.find(' ', 1);
    size_t end = space == std::string::npos ? remaining.size() : space;
    std::string taken = remaining.substr(1, end - 1);
    size_t consumed = 1 + taken.size() + (space == std::string::npos ? 0 : 1);
    // "= x" takes nothing but still consumes the '=' and the space, so the field keeps its value.
    if (!taken.empty())
        row.apply(options, &taken);
    remaining.erase(0, consumed);
}

// ="text" (a missing closing quote runs to the end). The field is cleared
// first, so an option without a value empties it.
void TakeQuoted(const OptionRow& row, LaunchOptions& options, std::string& remaining)
{
    std::string value;
    // Storing an empty value first is what clears the field when the value is missing or
    // malformed.
    row.apply(options, &value);
    // The value needs '=', a quote and at least one more character. Anything else, such as -CMD
    // foo, leaves remaining to the caller, which then ends the option list at foo.
    if (remaining.size() <= 2 || remaining[0] != '=' || remaining[1] != '"')
        return;
    // The search starts at 2, past the opening quote. Example: ="C:\a b" /x stores C:\a b and
    // leaves " /x".
    size_t close = remaining.find('"', 2);
    if (close == std::string::npos) {
        value = remaining.substr(2);
        remaining.clear();
    } else {
        value = remaining.substr(2, close - 2);
        remaining.erase(0, close + 1);
    }
    row.apply(options, &value);
}

}  // namespace

std::string AsciiUpper(std::string text)
{
    // Only bytes a to z change, so bytes outside ASCII pass through unchanged.
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string AsciiLower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool EqualsIgnoringAsciiCase(const std::string& a, const std::string& b)
{
    // Comparing sizes first skips both upper-case copies when the lengths differ.
    return a.size() == b.size() && AsciiUpper(a) == AsciiUpper(b);
}

std::string TrimLeadingSpaces(const std::string& text)
{
    size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

std::string StripQuotes(const std::string& text)
{
    std::string result = text;
    // A lone quote becomes empty: the first step removes it and the second then finds nothing.
    if (!result.empty() && result[0] == '"')
        result.erase(0, 1);
    if (!result.empty() && result.back() == '"')
        result.pop_back();
    return result;
}

void ParseCommandLine(const char* commandLineCopy, LaunchOptions& options)
{
    // A null copy is read as an empty line, so every option keeps its default and parsedCmdLine is
    // empty.
    std::string remaining = TrimLeadingSpaces(commandLineCopy != nullptr ? commandLineCopy : "");
    while (!remaining.empty() && remaining[0] == '-') {
        // For -MIN=3 the name is -MIN and "=3" is left. That text does not start with '-', so the
        // loop ends and "=3" becomes parsedCmdLine.
        size_t end = remaining.find_first_of(" =");
        if (end == std::string::npos)
            end = remaining.size();
        std::string name = remaining.substr(0, end);
        remaining.erase(0, end);
        // A name without a row is dropped and parsing goes on with the next token.
        for (const OptionRow& row : kOptions) {
            if (!EqualsIgnoringAsciiCase(name, row.name))
                continue;
            if (row.kind == OptionKind::Flag)
                row.apply(options, nullptr);
            else if (row.kind == OptionKind::Decimal)
                TakeDecimal(row, options, remaining);
            else
                TakeQuoted(row, options, remaining);
            break;
        }
        if (remaining.empty())
            break;
        remaining = TrimLeadingSpaces(remaining);
    }
    // Example: -min -wait=500 "C:\x.accdb" sets showMode 2 and waitMs 500, and leaves "C:\x.accdb"
    // with its quotes.
    options.parsedCmdLine = remaining;
}

std::string ExtractDatabasePath(const std::string& accessCmdLine)
{
    // Extensions are tried in table order. The first one that occurs anywhere wins, not the one
    // earliest in the text.
    static const char* const kExtensions[] = {".accde", ".accdb", ".accdr", ".accdc", ".mde",
                                              ".mdb",   ".ade",   ".adp",   ".mdw"};
    std::string c = TrimLeadingSpaces(AsciiLower(accessCmdLine));
    for (const char* extension : kExtensions) {
        size_t p = c.find(extension);
        // A match at position 0 has nothing before it to name a file, and p - 1 below would wrap.
        if (p == std::string::npos || p == 0)
            continue;
        // The path starts after the last quote before the extension, or at the start of the line.
        // Example: the lowered line "c:\a b\x.accdb" /ro gives c:\a b\x.accdb.
        size_t quote = c.rfind('"', p - 1);
        size_t start = quote == std::string::npos ? 0 : quote + 1;
        return c.substr(start, p - start) + extension;
    }
    return std::string();
}

std::string RewriteForWindowsProfile(const std::string& accessCmdLine,
                                     const std::string& parsedCmdLine,
                                     const std::string& localAppData)
{
    std::string db = ExtractDatabasePath(accessCmdLine);
    size_t slash = db.rfind('\\');
    // The name keeps its backslash, so localAppData needs none at its end. A database path without
    // a backslash is appended whole.
    std::string name = slash == std::string::npos ? db : db.substr(slash);
    std::string newDb = localAppData + name;
    // The head ends just before the drive letter of the last path.
    size_t colon = accessCmdLine.rfind(':');
    std::string head;
    // A colon at index 0 or 1 leaves the head empty.
    if (colon != std::string::npos && colon > 1)
        head = accessCmdLine.substr(0, colon - 1);
    return head + newDb + "\"" + " " + parsedCmdLine;
}

// Each replacement resumes after the text it put in, so a value that itself
// holds the placeholder cannot make the expansion loop forever.
static void ReplaceAll(std::string& text, const std::string& placeholder,
                       const std::string& value)
{
    size_t from = 0;
    for (;;) {
        size_t at = text.find(placeholder, from);
        if (at == std::string::npos)
            return;
        text.replace(at, placeholder.size(), value);
        // Example: replacing %USERNAME% in "%USERNAME%x" with bob puts from at 3, just after bob.
        from = at + value.size();
    }
}

std::string ExpandPlaceholderValues(const std::string& accessCmdLine, const std::string& appData,
                                    const std::string& userName,
                                    const std::string& localAppData)
{
    std::string text = accessCmdLine;
    // Each call scans the text the one before produced, so a placeholder inside the APPDATA value
    // is still replaced by the later calls. %APPDATA% never occurs inside %LOCALAPPDATA%, so this
    // order leaves the longer name whole.
    ReplaceAll(text, "%APPDATA%", appData);
    ReplaceAll(text, "%USERNAME%", userName);
    ReplaceAll(text, "%LOCALAPPDATA%", localAppData);
    return text;
}
