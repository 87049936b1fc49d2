/*
 * Builds OLECHAR strings by copying text unit by unit.
 */
#include "ole_text.h"

#include "qor/text.h"

namespace qortest {

OleString Ole(const char* text) {
    OleString out;
    // The step through unsigned char stops sign extension: where char is signed, byte 0xE9 would
    // otherwise become 0xFFE9 instead of 0x00E9.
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

std::string GuidText(const GUID& id) { return qor::GuidString(id); }

}  // namespace qortest
