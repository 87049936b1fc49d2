#include "names.h"

#include <locale.h>
#include <wctype.h>

#include <cstring>

#include "../code_page.h"

namespace qor::registry {

Text Widen(const char* text, size_t length) {
    Text out(length, u'\0');
    for (size_t i = 0; i < length; ++i) out[i] = ansi::ToUnit(static_cast<unsigned char>(text[i]));
    return out;
}

Text Widen(const char* text) { return text == nullptr ? Text() : Widen(text, std::strlen(text)); }

std::string Narrow(const char16_t* text, size_t length) {
    std::string out(length, '\0');
    for (size_t i = 0; i < length; ++i) out[i] = static_cast<char>(ansi::FromUnit(text[i]));
    return out;
}

namespace {

// The process's locale, whatever it is, must not change how names compare: take the
// character classes of the C library's Unicode locale, fixed once.
locale_t UnicodeClasses() {
    static const locale_t classes = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return classes;
}

// Without those classes, at least every letter of the narrow calls' code page folds as on the
// platform: Latin-1's and Windows-1252's own.
char16_t FoldCodePageLetter(char16_t unit) {
    if (unit >= 0xC0 && unit <= 0xDE && unit != 0xD7) return unit + 0x20;
    switch (unit) {
        case 0x0152:  // OE
        case 0x0160:  // S with caron
        case 0x017D:  // Z with caron
            return unit + 1;
        case 0x0178:  // Y with diaeresis
            return 0x00FF;
        default:
            return unit;
    }
}

}  // namespace

char16_t FoldUnit(char16_t unit) {
    if (unit < 0x80) return unit >= u'A' && unit <= u'Z' ? unit + 0x20 : unit;
    if (unit >= 0xD800 && unit <= 0xDFFF) return unit;  // halves of a pair compare as they are
    const locale_t classes = UnicodeClasses();
    if (classes == static_cast<locale_t>(0)) return FoldCodePageLetter(unit);
    const wint_t lower = towlower_l(unit, classes);
    if (lower > 0xFFFF || towupper_l(lower, classes) != unit) return unit;
    return static_cast<char16_t>(lower);
}

std::string StoredName(const Text& name) {
    std::string out(name.size() * 2, '\0');
    for (size_t i = 0; i < name.size(); ++i) {
        out[2 * i] = static_cast<char>(name[i] & 0xFF);
        out[2 * i + 1] = static_cast<char>(name[i] >> 8);
    }
    return out;
}

std::string FoldedName(const Text& name) {
    std::string out(name.size() * 2, '\0');
    for (size_t i = 0; i < name.size(); ++i) {
        const char16_t unit = FoldUnit(name[i]);
        out[2 * i] = static_cast<char>(unit >> 8);
        out[2 * i + 1] = static_cast<char>(unit & 0xFF);
    }
    return out;
}

Text NameFromStored(const void* bytes, size_t size) {
    const auto* b = static_cast<const unsigned char*>(bytes);
    Text out(size / 2, u'\0');
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char16_t>(b[2 * i] | (b[2 * i + 1] << 8));
    return out;
}

LONG SplitKeyPath(const char* path, std::vector<Text>* names, bool* overlong) {
    names->clear();
    *overlong = false;
    if (path == nullptr) return ERROR_SUCCESS;
    const size_t length = std::strlen(path);
    if (length > kMaxSubkeyArgument) return ERROR_MORE_DATA;
    if (path[0] == '\\') return ERROR_BAD_PATHNAME;
    size_t start = 0;
    while (start < length) {
        const char* end = static_cast<const char*>(std::memchr(path + start, '\\', length - start));
        const size_t stop = end == nullptr ? length : static_cast<size_t>(end - path);
        if (stop - start > kMaxKeyNameLength) {
            *overlong = true;
            return ERROR_SUCCESS;
        }
        if (stop > start) names->push_back(Widen(path + start, stop - start));
        start = stop + 1;
    }
    return ERROR_SUCCESS;
}

}  // namespace qor::registry
