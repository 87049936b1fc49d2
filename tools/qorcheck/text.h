// Text as qorcheck meets it: UTF-8 on the command line and in its output, UTF-16 across the
// interfaces, identifiers as the system writes them; all of it from the public text header.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "qor/text.h"

namespace qorcheck {

using qor::Utf16;

inline constexpr size_t kGuidChars = qor::kGuidTextLength;

// The system's output form: 36 lower-case characters, no braces.
inline std::string GuidText(const GUID& id) { return qor::GuidString(id); }
// The 36-character text in any case, or that text in braces; nothing else.
inline std::optional<GUID> ParseGuid(std::string_view text) { return qor::ParseGuidArgument(text); }

// Strict UTF-8 to UTF-16: false for bytes that are not UTF-8.
inline bool Utf8ToUtf16(std::string_view in, Utf16& out) { return qor::Utf8ToUtf16(in, out); }
// UTF-16 to UTF-8 for output; an unpaired surrogate becomes U+FFFD.
inline std::string Utf16ToUtf8(const OLECHAR* in) {
    std::string out;
    if (in == nullptr) return out;
    const qor::Utf16View text(in);
    for (size_t i = 0; i < text.size();) {
        uint32_t code = 0;
        qor::AppendUtf8(out, qor::NextUtf16Character(text, i, code) ? code : qor::kReplacementCharacter);
    }
    return out;
}
inline std::string Utf16ToUtf8(const Utf16& in) { return Utf16ToUtf8(in.c_str()); }

// ASCII letters folded, for words given in any case.
inline bool EqualsIgnoringCase(std::string_view a, std::string_view b) { return qor::EqualsIgnoringAsciiCase(a, b); }

}  // namespace qorcheck
