// The two generations' format rows, as data.
#pragma once
#include <cstddef>

// One registry value: its name and the text stored as REG_SZ.
struct FormatRow {
    const char* name;
    const char* data;
};

// Borrowed pointers into static tables with their element counts; nothing here owns or frees them.
struct FormatSet {
    const FormatRow* clipboardWritten;
    size_t clipboardWrittenCount;
    const char* const* clipboardDeleted;
    size_t clipboardDeletedCount;
    const FormatRow* reportWritten;
    size_t reportWrittenCount;
    const char* const* reportDeleted;
    size_t reportDeletedCount;
};

extern const char kClipboardFormatsKey[];
extern const char kReportFormatsKey[];
extern const FormatSet kVersion5Formats;
extern const FormatSet kVersion6Formats;
