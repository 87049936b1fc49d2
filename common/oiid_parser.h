// OIID text: splits "qor://authority/system/docspace/object;guid=value" into its four parts,
// in place, on a writable 8-bit copy of the text.
#pragma once

#include <cstdint>

namespace qor {

// Scan statuses of ScanOIIDPart.
inline constexpr int32_t kOIIDScanEmpty = 0;       // a terminator came first: part null
inline constexpr int32_t kOIIDScanAtEnd = 1;       // the text ran out: part is all of it
inline constexpr int32_t kOIIDScanTerminated = 2;  // a terminator ended the part, now NUL there
inline constexpr int32_t kOIIDScanStopped = 3;     // a character outside the class: nothing cut

// Status of ParseOIIDText that says the text is no OIID at all.
inline constexpr int32_t kOIIDNotAnOIID = 4;

// The further characters of the three classes (beyond ASCII letters and digits).
inline constexpr char kOIIDAuthorityClass[] = ":@-.%$_+!*(,);?&=\n\r";
inline constexpr char kOIIDIdentifierClass[] = ":@-.%$_+!*(,)\n\r";
inline constexpr char kOIIDObjectClass[] = ":@-.%$_+!*(,)&=\\/\n\r";

// Scans one part from the start of text: characters of the class (letters, digits, classChars)
// up to one of the terminators (possibly none). Returns a scan status; part, rest and stop as
// the statuses above describe (rest null when nothing follows; stop the index after the
// terminator, or of the stopping character). Null text gives kOIIDScanTerminated with part and
// rest null.
int32_t ScanOIIDPart(char* text, const char* classChars, const char* terminators, char** part, char** rest, int32_t* stop);

// Splits text into system part, document-space part, object part and guid parameter, each a
// NUL-terminated piece of text or null when absent. Returns 0 to 3 for an OIID (how the parse
// ended), kOIIDNotAnOIID otherwise; then all four are null. Writes NULs over the separators and
// ";" that end parts and over the character at which a part is cut, nothing else.
int32_t ParseOIIDText(char* text, char** systemPart, char** docSpacePart, char** objectPart, char** guidParam);

}  // namespace qor
