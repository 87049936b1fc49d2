// What the test prints besides its literal messages: UTF-16 text as 8-bit characters, identifiers
// in their printed form, and the System's description of a failed result code.
#pragma once

#include <string>

#include "qor/qor.h"

namespace qorprobe {

// The text as 8-bit characters; a null text is empty. A unit the single-byte conversion cannot
// represent ends the text there.
std::string Narrow(const OLECHAR* text);

// The identifier in its 36 lower-case characters without braces, as
// "%8.8lx-%4.4x-%4.4x-%2.2x%2.2x-%2.2x%2.2x%2.2x%2.2x%2.2x%2.2x" prints it.
void PrintGuid(const GUID& id);

// The System's description of code, freed again with the allocator. A description that could not
// be made is an empty text; the result of GetResultCodeDescription itself is not examined.
std::string Describe(IqorSystem* system, IMalloc* allocator, HRESULT code);

// Result codes for "%x" and "%lx".
inline unsigned Hex(HRESULT code) { return static_cast<unsigned>(code); }
inline unsigned long LongHex(HRESULT code) { return static_cast<unsigned long>(static_cast<uint32_t>(code)); }

}  // namespace qorprobe
