#include "oiid_parser.h"

#include <cstddef>

#include "qor/text.h"

namespace qor {

namespace {

constexpr char kSeparators[] = "/\\";
constexpr char kParameterEnd = ';';
constexpr char kScheme[] = "qor:";
constexpr char kGuidParameter[] = "guid=";

bool IsOneOf(char c, const char* set) {
    if (set == nullptr) return false;
    for (; *set != 0; ++set) {
        if (*set == c) return true;
    }
    return false;
}

// Compared as signed bytes: nothing of 0x80 and above belongs to a class.
bool InClass(char c, const char* further) {
    const auto s = static_cast<signed char>(c);
    if ((s >= 'A' && s <= 'Z') || (s >= 'a' && s <= 'z') || (s >= '0' && s <= '9')) return true;
    return s > 0 && IsOneOf(c, further);
}

// The stop index is a 32-bit integer; texts longer than that (never an OIID) saturate it.
int32_t StopIndex(size_t i) { return i > INT32_MAX ? INT32_MAX : static_cast<int32_t>(i); }

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The parameter after a ";": only "guid=" right there means anything. Otherwise the parse ends
// with the status of the path part scanned last.
int32_t ParseParameter(char* text, int32_t lastStatus, char** guidParam) {
    if (text == nullptr || !StartsWithIgnoringAsciiCase(text, kGuidParameter)) return lastStatus;
    char* rest = nullptr;
    int32_t stop = 0;
    const int32_t status = ScanOIIDPart(text + sizeof kGuidParameter - 1, kOIIDIdentifierClass, nullptr, guidParam, &rest, &stop);
    if (status == kOIIDScanStopped) *rest = 0;
    return status;
}

// "::", two characters not looked at, a separator, a segment and a separator: checked and
// skipped. Returns where the scheme should start, or null when the lead-in is malformed.
char* SkipLeadingPart(char* text) {
    if (text[2] == 0 || text[3] == 0 || !IsSeparator(text[4])) return nullptr;
    char* segment = nullptr;
    char* rest = nullptr;
    int32_t stop = 0;
    const int32_t status = ScanOIIDPart(text + 5, kOIIDAuthorityClass, kSeparators, &segment, &rest, &stop);
    if (status != kOIIDScanEmpty && status != kOIIDScanTerminated) return nullptr;
    return rest;
}

}  // namespace

int32_t ScanOIIDPart(char* text, const char* classChars, const char* terminators, char** part, char** rest, int32_t* stop) {
    *part = nullptr;
    *rest = nullptr;
    *stop = 0;
    if (text == nullptr) return kOIIDScanTerminated;

    // A terminator ends the part even where the class would hold it.
    for (size_t i = 0; text[i] != 0; ++i) {
        const char c = text[i];
        if (IsOneOf(c, terminators)) {
            if (text[i + 1] != 0) {
                *rest = text + i + 1;
                *stop = StopIndex(i + 1);
            }
            if (i == 0) return kOIIDScanEmpty;
            *part = text;
            text[i] = 0;
            return kOIIDScanTerminated;
        }
        if (InClass(c, classChars)) continue;
        *part = text;
        *rest = text + i;
        *stop = StopIndex(i);
        return kOIIDScanStopped;
    }
    *part = text;
    return kOIIDScanAtEnd;
}

int32_t ParseOIIDText(char* text, char** systemPart, char** docSpacePart, char** objectPart, char** guidParam) {
    char** const outputs[] = {systemPart, docSpacePart, objectPart, guidParam};
    bool outputsGiven = true;
    for (char** out : outputs) {
        if (out != nullptr) {
            *out = nullptr;
        } else {
            outputsGiven = false;
        }
    }
    if (text == nullptr || !outputsGiven) return kOIIDNotAnOIID;

    char* p = text;
    if (p[0] == ':' && p[1] == ':') {
        p = SkipLeadingPart(p);
        if (p == nullptr) return kOIIDNotAnOIID;
    }

    if (!StartsWithIgnoringAsciiCase(p, kScheme) || !IsSeparator(p[4]) || !IsSeparator(p[5])) return kOIIDNotAnOIID;

    // The authority must be ended by a separator; what it names is not ours to interpret.
    char* authority = nullptr;
    char* rest = nullptr;
    int32_t stop = 0;
    int32_t status = ScanOIIDPart(p + 6, kOIIDAuthorityClass, kSeparators, &authority, &rest, &stop);
    if (status != kOIIDScanEmpty && status != kOIIDScanTerminated) return kOIIDNotAnOIID;

    // System part, then document-space part: each may end the path and lead on to the parameter.
    char** const pathParts[] = {systemPart, docSpacePart};
    for (char** out : pathParts) {
        char* next = nullptr;
        status = ScanOIIDPart(rest, kOIIDIdentifierClass, kSeparators, out, &next, &stop);
        if (status == kOIIDScanAtEnd) return status;
        if (status == kOIIDScanStopped) {
            const bool parameterFollows = *next == kParameterEnd;
            *next = 0;
            if (!parameterFollows) return kOIIDScanAtEnd;
            return ParseParameter(next + 1, status, guidParam);
        }
        if (next != nullptr && *next == kParameterEnd) {
            *next = 0;
            return ParseParameter(next + 1, status, guidParam);
        }
        rest = next;
    }

    char* next = nullptr;
    const char objectEnd[] = {kParameterEnd, 0};
    status = ScanOIIDPart(rest, kOIIDObjectClass, objectEnd, objectPart, &next, &stop);
    if (status == kOIIDScanAtEnd) return status;
    if (status == kOIIDScanStopped) {
        *next = 0;
        return kOIIDScanAtEnd;
    }
    return ParseParameter(next, status, guidParam);
}

}  // namespace qor
