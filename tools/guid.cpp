#include "guid.h"

#include <cstdio>
#include <cstring>

namespace qorreg {

namespace {

int HexValue(uint32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

// The 36 characters: groups of 8, 4, 4, 4 and 12 hexadecimal digits joined by '-'.
template <typename Unit>
std::optional<GUID> ParsePlain(const Unit* text, size_t length) {
    if (length != kGuidChars) return std::nullopt;
    uint8_t bytes[16] = {};
    int nibble = 0;
    for (size_t i = 0; i < kGuidChars; ++i) {
        const auto c = static_cast<uint32_t>(text[i]);
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return std::nullopt;
            continue;
        }
        const int value = HexValue(c);
        if (value < 0) return std::nullopt;
        bytes[nibble / 2] = static_cast<uint8_t>(bytes[nibble / 2] << 4 | value);
        ++nibble;
    }
    GUID id{};
    id.Data1 = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
               static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
    id.Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
    id.Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
    std::memcpy(id.Data4, bytes + 8, 8);
    return id;
}

template <typename Unit>
std::optional<GUID> Parse(const Unit* text, size_t length) {
    if (length == kGuidChars + 2 && text[0] == '{' && text[length - 1] == '}') return ParsePlain(text + 1, kGuidChars);
    return ParsePlain(text, length);
}

}  // namespace

std::optional<GUID> ParseGuid(std::string_view text) { return Parse(text.data(), text.size()); }
std::optional<GUID> ParseGuid(const Utf16& text) { return Parse(text.data(), text.size()); }

std::string GuidText(const GUID& id) {
    char text[kGuidChars + 1];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", static_cast<unsigned>(id.Data1),
                  id.Data2, id.Data3, id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5],
                  id.Data4[6], id.Data4[7]);
    return text;
}

std::optional<GUID> KeyOfSubkeyName(std::string_view name) {
    const auto key = ParsePlain(name.data(), name.size());
    if (!key || IsEqualGUID(*key, GUID_NULL)) return std::nullopt;
    return key;
}

std::string TypeName(const GUID& type) {
    for (const ServiceTypeName& known : kServiceTypeNames) {
        if (IsEqualGUID(*known.type, type)) return known.name;
    }
    return GuidText(type);
}

std::optional<GUID> ParseType(std::string_view text) {
    for (const ServiceTypeName& known : kServiceTypeNames) {
        if (text == known.name) return *known.type;
    }
    return ParseGuid(text);
}

}  // namespace qorreg
