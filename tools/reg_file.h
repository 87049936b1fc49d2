// The registry editor's text format, as far as a service registry needs it: keys and their text
// (REG_SZ) values, in "Windows Registry Editor Version 5.00" (UTF-16LE with a byte-order mark,
// as the registry editor writes it; UTF-8 is read as well) or "REGEDIT4" (Windows-1252).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text.h"

namespace qorreg {

enum class RegFormat { Version5, Regedit4 };

struct RegValue {
    Utf16 name;
    Utf16 text;
    int line = 0;
};

struct RegKey {
    Utf16 path;  // as written between the brackets, root key included
    int line = 0;
    std::vector<RegValue> values;
};

struct RegFile {
    RegFormat format = RegFormat::Version5;
    std::vector<RegKey> keys;
};

struct RegFileError {
    int line = 0;
    std::string message;
};

// Parses a whole file. Data other than text (dword:, hex:, hex(N):), deletions ("[-key]",
// "name"=-) and the default value (@) are refused with their line: a service registry has none.
std::optional<RegFileError> ParseRegFile(std::string_view bytes, RegFile& out);

// The file's bytes. False, with the reason, when text has no form in the format.
bool FormatRegFile(const RegFile& file, std::string& bytes, std::string& problem);

}  // namespace qorreg
