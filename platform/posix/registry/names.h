// Key and value names of the emulated registry: the code-page text of the narrow calls,
// the case folding that makes names compare without regard to case, and key paths.
#pragma once

#include <string>
#include <vector>

#include "qor/platform.h"

namespace qor::registry {

using Text = std::u16string;

// Longest subkey argument of the narrow calls: the platform converts it into a fixed buffer.
inline constexpr size_t kMaxSubkeyArgument = 260;
inline constexpr size_t kMaxKeyNameLength = 256;
inline constexpr size_t kMaxValueNameLength = 16383;

// The narrow calls take text in the platform's ANSI code page (Windows-1252): a unit without a
// byte becomes its best fit, else '?', the platform's default character.
Text Widen(const char* text, size_t length);
Text Widen(const char* text);
std::string Narrow(const char16_t* text, size_t length);

// The unit a name compares as: its lower-case form, where upper-casing that gives the unit
// back (so 'S' and 's' meet, but the Kelvin sign does not become 'k').
char16_t FoldUnit(char16_t unit);

// Byte strings as the store keeps them. The folded form is big-endian, so that comparing
// the bytes orders names the way the platform enumerates them.
std::string StoredName(const Text& name);
std::string FoldedName(const Text& name);
Text NameFromStored(const void* bytes, size_t size);

// Splits a backslash-separated narrow path into its key names. Null or empty: no names (the
// key itself). Empty names between backslashes are skipped; a leading backslash is refused. A
// name longer than the platform allows ends the names, with *overlong set: the platform finds
// it only where its walk down the path reaches it, after the names before it.
LONG SplitKeyPath(const char* path, std::vector<Text>* names, bool* overlong);

}  // namespace qor::registry
