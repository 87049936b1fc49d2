/*
 * Turns identifier text, 8-bit or UTF-16, into a GUID. The public parsers pick a scan format, run
 * one template scanner to get eleven 32-bit fields, and fill the GUID only when all eleven were
 * converted. The scanner walks format and input together with one character of look-ahead, and
 * keeps no state between calls.
 */
#include "guid_text.h"

namespace qor {

namespace {

bool IsSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsHexDigit(int c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Valid for hex digits only; setting bit 0x20 folds upper case to lower, so 'A' (0x41) becomes 'a'
// and gives 10.
int HexValue(int c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

constexpr int kEnd = -1;

// Input with one character of push-back, as the formatted-input machinery sees it.
template <typename Ch>
class Input {
public:
    explicit Input(const Ch* text) : text_(text) {}
    int Get() {
        if (text_[pos_] == 0) return kEnd;
        return Unit(text_[pos_++]);
    }
    void Unget(int c) {
        // Get does not advance at the terminating zero, so returning kEnd must not step back.
        if (c != kEnd) --pos_;
    }

private:
    // Through unsigned char, bytes of 0x80 and above stay positive and cannot be mistaken for
    // kEnd.
    static int Unit(char c) { return static_cast<unsigned char>(c); }
    static int Unit(OLECHAR c) { return static_cast<int>(c); }
    const Ch* text_;
    size_t pos_ = 0;
};

template <typename Ch>
int Scan(const Ch* text, const char* format, uint32_t* values, int capacity) {
    Input<Ch> in(text);
    int done = 0;
    bool skipSpace = false;
    // An input failure before the first conversion reports -1; after it, the count so far.
    const auto inputError = [&done] { return done != 0 ? done : -1; };

    for (const char* f = format; *f != 0;) {
        const char fc = *f++;
        if (fc != '%') {
            if (IsSpace(fc)) {
                // Only noted here: the next literal skips the input's white space, and a
                // conversion skips it regardless.
                skipSpace = true;
                continue;
            }
            int c = in.Get();
            if (c == kEnd) return inputError();
            if (skipSpace) {
                while (IsSpace(c)) {
                    c = in.Get();
                    if (c == kEnd) return inputError();
                }
                skipSpace = false;
            }
            if (c != fc) {
                in.Unget(c);
                return done;
            }
            continue;
        }

        int width = 0;
        while (*f >= '0' && *f <= '9') width = width * 10 + (*f++ - '0');
        // Later tests compare with 0 and only positive widths are decremented, so -1 never runs
        // out.
        if (width == 0) width = -1;  // no limit
        if (*f == 'l') ++f;
        ++f;  // the 'x'

        int c;
        do c = in.Get();
        while (IsSpace(c));
        in.Unget(c);
        skipSpace = false;

        c = in.Get();
        if (c == kEnd) return inputError();
        bool negative = false;
        int taken = 0;  // characters that count as the number: sign, digits
        bool signOnly = false;
        // The sign uses up width: %4x on "-1234" takes "-123" and yields 0 - 0x123 = 0xFFFFFEDD,
        // which a 16-bit GUID field cuts to 0xFEDD.
        if (c == '-' || c == '+') {
            negative = c == '-';
            signOnly = true;
            ++taken;
            if (width > 0) --width;
            c = in.Get();
        }
        uint32_t value = 0;
        if (width != 0 && c == '0') {
            if (width > 0) --width;
            ++taken;
            signOnly = false;
            c = in.Get();
            // A "0x" prefix is taken even when no hex digit follows it (the value is then 0).
            if (width != 0 && (c | 0x20) == 'x') {
                if (width > 0) --width;
                c = in.Get();
            }
        }
        while (c != kEnd && width != 0 && IsHexDigit(c)) {
            value = (value << 4) | static_cast<uint32_t>(HexValue(c));
            ++taken;
            signOnly = false;
            if (width > 0) --width;
            c = in.Get();
        }
        in.Unget(c);
        if (taken == 0 || signOnly) return done;
        // Conversions beyond capacity are still counted, but not stored.
        if (done < capacity) values[done] = negative ? 0u - value : value;
        ++done;
    }
    return done;
}

void FillGuid(const uint32_t* v, GUID* out) {
    out->Data1 = v[0];
    out->Data2 = static_cast<uint16_t>(v[1]);
    out->Data3 = static_cast<uint16_t>(v[2]);
    for (int i = 0; i < 8; ++i) out->Data4[i] = static_cast<uint8_t>(v[3 + i]);
}

template <typename Ch>
HRESULT TextToGuid(const Ch* text, GUID* out) {
    if (text == nullptr || out == nullptr) return E_INVALIDARG;
    const char* format = qor::kPlainGuidFormat;
    // The brace must be the very first character; with white space before it the plain format is
    // used and fails at the brace. "{ 0x" selects the structure form, "{0A" the braced one.
    if (text[0] == '{') {
        size_t i = 1;
        while (text[i] == ' ' || text[i] == '\t') ++i;
        format = (text[i] == '0' && text[i + 1] == 'x') ? qor::kStructGuidFormat : qor::kBracedGuidFormat;
    }
    uint32_t v[11];
    // The count reaches 11 before the closing brace is compared, so a missing brace or trailing
    // text does not cause rejection. Scanning into v keeps a partial result out of *out.
    if (qor::ScanHexFields(text, format, v, 11) != 11) return E_INVALIDARG;
    FillGuid(v, out);
    return S_OK;
}

}  // namespace

int ScanHexFields(const char* text, const char* format, uint32_t* values, int capacity) {
    return Scan(text, format, values, capacity);
}
int ScanHexFields(const OLECHAR* text, const char* format, uint32_t* values, int capacity) {
    return Scan(text, format, values, capacity);
}

HRESULT TextToGuidW(const OLECHAR* text, GUID* out) { return TextToGuid(text, out); }
HRESULT TextToGuidA(const char* text, GUID* out) { return TextToGuid(text, out); }

int ParsePlainGuidA(const char* text, GUID* out) {
    if (text == nullptr || out == nullptr) return 4;
    uint32_t v[11];
    // The format is fixed, so braced text converts nothing and returns 4.
    if (qor::ScanHexFields(text, qor::kPlainGuidFormat, v, 11) != 11) return 4;
    FillGuid(v, out);
    return 0;
}

}  // namespace qor
