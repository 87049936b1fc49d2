// Data qorreg writes to standard output: lists, entries, exported files, new keys. Nothing else
// goes there from qorreg itself.
#pragma once

#include <string>
#include <string_view>

namespace qorreg {

// Writes bytes to standard output unchanged (no line-end translation), after what the libraries
// have written there so far. Each build's entry file provides it.
void WriteOutput(std::string_view bytes);

// A JSON string literal of UTF-8 text.
std::string JsonString(std::string_view utf8);

}  // namespace qorreg
