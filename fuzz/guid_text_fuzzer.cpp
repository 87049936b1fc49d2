// The GUID text readers on any text: they agree with each other, with glibc's formatted input
// and with the output form, and leave the identifier alone when they fail.
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "guid_text.h"

using namespace qor;

namespace {

struct Fields {
    int count = 0;
    uint32_t values[11] = {};
};

bool SameFields(const Fields& a, const Fields& b) {
    if (a.count != b.count) return false;
    for (int i = 0; i < a.count && i < 11; ++i) {
        if (a.values[i] != b.values[i]) return false;
    }
    return true;
}

// glibc's sscanf with the same format; allLong when every conversion is %lx.
Fields Glibc(const char* text, const char* format, bool allLong) {
    Fields r;
    unsigned long l[11] = {};
    unsigned int u[11] = {};
    if (allLong) {
        r.count = std::sscanf(text, format, &l[0], &l[1], &l[2], &l[3], &l[4], &l[5], &l[6], &l[7], &l[8], &l[9], &l[10]);
        for (int i = 0; i < 11; ++i) r.values[i] = static_cast<uint32_t>(l[i]);
    } else {
        r.count = std::sscanf(text, format, &l[0], &u[1], &u[2], &u[3], &u[4], &u[5], &u[6], &u[7], &u[8], &u[9], &u[10]);
        r.values[0] = static_cast<uint32_t>(l[0]);
        for (int i = 1; i < 11; ++i) r.values[i] = u[i];
    }
    return r;
}

template <typename Ch>
Fields Ours(const Ch* text, const char* format) {
    Fields r;
    r.count = qor::ScanHexFields(text, format, r.values, 11);
    return r;
}

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

void CheckOutputForm(const GUID& id) {
    char out[kGuidTextLength + 4];
    std::memset(out, 0x7F, sizeof out);
    GuidToTextA(&id, out);
    FUZZ_CHECK(out[kGuidTextLength] == 0);
    for (size_t i = kGuidTextLength + 1; i < sizeof out; ++i) FUZZ_CHECK(out[i] == 0x7F);
    for (size_t i = 0; i < kGuidTextLength; ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        FUZZ_CHECK(dash ? out[i] == '-' : IsLowerHex(out[i]));
    }
    GUID back = qorfuzz::kUntouched;
    FUZZ_CHECK(ParsePlainGuidA(out, &back) == 0);
    FUZZ_CHECK(qorfuzz::SameGuid(back, id));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The same text as UTF-16 and as single bytes, each in a block of exactly its size so that
    // a read past the terminator shows. A unit above 255 becomes 0x80, which plays the same part
    // for the scanner: no digit, no blank, no literal of any format.
    std::vector<OLECHAR> units = qorfuzz::Units(data, size);
    units.push_back(0);
    const std::vector<OLECHAR> wide(units.begin(), units.end());
    std::vector<char> bytes(wide.size());
    for (size_t i = 0; i < wide.size(); ++i) bytes[i] = static_cast<char>(wide[i] <= 0xFF ? wide[i] : 0x80);
    const char* const narrow = bytes.data();

    GUID a = qorfuzz::kUntouched;
    const HRESULT hrA = TextToGuidA(narrow, &a);
    FUZZ_CHECK(hrA == S_OK || hrA == E_INVALIDARG);
    if (hrA != S_OK) FUZZ_CHECK(qorfuzz::SameGuid(a, qorfuzz::kUntouched));

    GUID w = qorfuzz::kUntouched;
    const HRESULT hrW = TextToGuidW(wide.data(), &w);
    FUZZ_CHECK(hrW == hrA);
    FUZZ_CHECK(qorfuzz::SameGuid(w, a));

    GUID p = qorfuzz::kUntouched;
    const int plain = ParsePlainGuidA(narrow, &p);
    FUZZ_CHECK(plain == 0 || plain == 4);
    if (plain != 0) FUZZ_CHECK(qorfuzz::SameGuid(p, qorfuzz::kUntouched));
    if (narrow[0] != '{') {
        // Without a brace both read the plain form.
        FUZZ_CHECK((plain == 0) == (hrA == S_OK));
        FUZZ_CHECK(qorfuzz::SameGuid(p, a));
    } else {
        FUZZ_CHECK(plain == 4);
    }
    if (hrA == S_OK) CheckOutputForm(a);

    // Field by field, the scanner reads what glibc's sscanf reads, on both kinds of text.
    const struct {
        const char* format;
        bool allLong;
    } formats[] = {{qor::kPlainGuidFormat, false}, {qor::kBracedGuidFormat, false}, {qor::kStructGuidFormat, true}};
    for (const auto& f : formats) {
        const Fields ours = Ours(narrow, f.format);
        FUZZ_CHECK(SameFields(ours, Glibc(narrow, f.format, f.allLong)));
        FUZZ_CHECK(SameFields(ours, Ours(wide.data(), f.format)));
    }
    return 0;
}
