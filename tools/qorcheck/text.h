// Text as qorcheck meets it: UTF-8 on the command line and in its output, UTF-16 across the
// interfaces, identifiers as the system writes them. Every GUID text and UTF conversion of
// qorcheck is here, in one place.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "qor/qor.h"

namespace qorcheck {

using Utf16 = std::basic_string<OLECHAR>;

inline constexpr size_t kGuidChars = 36;

// The system's output form: 36 lower-case characters, no braces.
std::string GuidText(const GUID& id);
// The 36-character text in any case, or that text in braces; nothing else (no blanks, no
// trailing text, no other form).
std::optional<GUID> ParseGuid(std::string_view text);

// Strict UTF-8 to UTF-16: false for bytes that are not UTF-8 (overlong forms, encoded
// surrogates, beyond U+10FFFF, cut short).
bool Utf8ToUtf16(std::string_view in, Utf16& out);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const OLECHAR* in);
inline std::string Utf16ToUtf8(const Utf16& in) { return Utf16ToUtf8(in.c_str()); }

// ASCII letters folded, for words given in any case.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace qorcheck
