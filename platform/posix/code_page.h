// The ANSI code page of the platform's narrow calls: Windows-1252, as on an en-US system.
// One byte is one UTF-16 unit each way, so lengths carry over unchanged.
#pragma once

namespace qor::ansi {

// The platform's default character, for a unit the code page has no byte for.
inline constexpr unsigned char kDefaultByte = '?';

char16_t ToUnit(unsigned char byte);
// The byte of a unit, or the platform's best fit ('A' for U+0100), or the default character.
unsigned char FromUnit(char16_t unit);

}  // namespace qor::ansi
