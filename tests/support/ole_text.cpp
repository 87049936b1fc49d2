#include "ole_text.h"

#include <cstdio>

namespace qortest {

OleString Ole(const char* text) {
    OleString out;
    for (; *text != 0; ++text) out.push_back(static_cast<OLECHAR>(static_cast<unsigned char>(*text)));
    return out;
}

OleString OleOf(const std::filesystem::path& path) {
    const std::u16string text = path.u16string();
    return OleString(text.begin(), text.end());
}

OleString OleOf(const char16_t* text) {
    const std::u16string units(text);
    return OleString(units.begin(), units.end());
}

std::string GuidText(const GUID& id) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", static_cast<unsigned long>(id.Data1),
                  unsigned{id.Data2}, unsigned{id.Data3}, unsigned{id.Data4[0]}, unsigned{id.Data4[1]}, unsigned{id.Data4[2]},
                  unsigned{id.Data4[3]}, unsigned{id.Data4[4]}, unsigned{id.Data4[5]}, unsigned{id.Data4[6]},
                  unsigned{id.Data4[7]});
    return buffer;
}

}  // namespace qortest
