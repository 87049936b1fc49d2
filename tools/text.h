// Text as qorreg meets it: UTF-8 on the command line and in its output, UTF-16 in the registry,
// Windows-1252 in files of the older registry editor format.
#pragma once

#include <string>
#include <string_view>

#include "qor/qor.h"

namespace qorreg {

using Utf16 = std::basic_string<OLECHAR>;

// Strict UTF-8 to UTF-16 (surrogate pairs for characters beyond the basic plane): false for
// bytes that are not UTF-8 (overlong forms, encoded surrogates, beyond U+10FFFF, cut short).
bool Utf8ToUtf16(std::string_view in, Utf16& out);
// UTF-16 to UTF-8: false for an unpaired surrogate.
bool Utf16ToUtf8(const Utf16& in, std::string& out);
// For display: an unpaired surrogate becomes U+FFFD.
std::string DisplayText(const Utf16& in);
// For a message line: as DisplayText, and each control character (a NUL, a line end, an escape)
// shown as <U+XXXX>, so that text from a file or the registry cannot end or alter the line.
std::string MessageText(const Utf16& in);
// The same for narrow text as the platform gives it (a subkey's name): control bytes shown.
std::string MessageText(std::string_view narrow);

// Windows-1252 as the platform converts it (the five unassigned bytes become U+0081 and so on).
Utf16 Cp1252ToUtf16(std::string_view in);
// False when a character has no Windows-1252 byte.
bool Utf16ToCp1252(const Utf16& in, std::string& out);

// Text in double quotes, for messages (as MessageText).
std::string Quoted(const Utf16& text);

// ASCII text as UTF-16.
Utf16 Widen(std::string_view ascii);

// ASCII letters folded, for names the registry compares without regard to case.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
bool EqualsIgnoringCase(const Utf16& a, std::string_view ascii);

}  // namespace qorreg
