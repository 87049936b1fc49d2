// Text as the system takes it and gives it: UTF-16 strings made from the tests' literals and
// paths, and identifiers in their text form.
#pragma once

#include <filesystem>
#include <string>

#include "qor/qor.h"

namespace qortest {

using OleString = std::basic_string<OLECHAR>;

// UTF-16 text of a narrow ASCII literal, for building OLECHAR strings at run time.
OleString Ole(const char* text);

// A path or UTF-16 literal as OLECHAR text (wchar_t on Windows, char16_t elsewhere).
OleString OleOf(const std::filesystem::path& path);
OleString OleOf(const char16_t* text);

// The identifier's 36 characters, lower case, without braces: the public text's own form.
std::string GuidText(const GUID& id);

}  // namespace qortest
