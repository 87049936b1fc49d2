// Identifiers as text: one output form (36 lower-case characters, no braces) and three input
// forms (plain, braced, structure).
#pragma once

#include "qor/qor.h"
#include "qor/text.h"

namespace qor {

// Writes the 36-character output form (qor::FormatGuid) and a terminating zero into a buffer of
// 37 bytes or more.
inline void GuidToTextA(const GUID* id, char* buffer) { FormatGuid(*id, buffer); }

// Read any of the three input forms as the C runtime's formatted input reads them (short groups,
// the structure form and trailing text included): S_OK, or E_INVALIDARG with *out untouched.
// Text that must be exactly an identifier is read with qor::ParseGuidArgument instead.
HRESULT TextToGuidW(const OLECHAR* text, GUID* out);
HRESULT TextToGuidA(const char* text, GUID* out);

// The plain form only: 0 when parsed, 4 when not (*out then untouched).
int ParsePlainGuidA(const char* text, GUID* out);

// The scan formats of the three input forms, with the C library's formatted-input semantics.
inline constexpr char kPlainGuidFormat[] = "%8lx-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x";
inline constexpr char kBracedGuidFormat[] = "{%8lx-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}";
inline constexpr char kStructGuidFormat[] =
    "{0x%8lx, 0x%4lx, 0x%4lx, { 0x%2lx, 0x%2lx, 0x%2lx, 0x%2lx, 0x%2lx, 0x%2lx, 0x%2lx, 0x%2lx}}";

// Scans text with one of the formats above (directives: white space, literal characters and
// %Nx / %Nlx conversions) exactly as glibc's scanf does, so that both builds accept the same
// texts. Returns the number of conversions made, or -1 when the input ended before the first.
// values receives the converted fields, each reduced to 32 bits.
int ScanHexFields(const char* text, const char* format, uint32_t* values, int capacity);
int ScanHexFields(const OLECHAR* text, const char* format, uint32_t* values, int capacity);

}  // namespace qor
