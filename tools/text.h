// Text as qorreg meets it: UTF-8 on the command line and in its output, UTF-16 in the registry,
// Windows-1252 in files of the older registry editor format. The conversions between UTF-8 and
// UTF-16 and the ASCII folding are the kit's (qor/text.h); what is qorreg's own is how text is
// shown in its messages and the older format's code page.
#pragma once

#include <string>
#include <string_view>

#include "qor/qor.h"
#include "qor/text.h"

namespace qorreg {

using qor::EqualsIgnoringAsciiCase;
using qor::Utf16;
using qor::Utf16ToUtf8;
using qor::Utf8ToUtf16;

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

}  // namespace qorreg
