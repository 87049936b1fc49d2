// What a publisher process of the store load test writes: entry i of publisher p has values
// derived from (p, i), so the test can tell every entry's content from its report alone.
#pragma once

#include <string>

#include "qor/qor.h"

namespace storeload {

inline constexpr const char* kRegistryPath = QOR_SYSTEM_MANAGER_REGISTRY_KEY;

inline GUID ServiceId(unsigned publisher, unsigned index) {
    return GUID{0x5E1F0000u + publisher, static_cast<uint16_t>(index), 0x4D0C,
                {0x80, 0x1A, 0x00, 0x00, 0x00, 0x00, static_cast<uint8_t>(publisher), static_cast<uint8_t>(index)}};
}

inline std::basic_string<OLECHAR> Widen(const std::string& text) {
    std::basic_string<OLECHAR> out;
    for (char c : text) out.push_back(static_cast<OLECHAR>(static_cast<unsigned char>(c)));
    return out;
}

inline std::basic_string<OLECHAR> Location(unsigned publisher, unsigned index) {
    return Widen("/opt/qor/publisher-" + std::to_string(publisher) + "/module-" + std::to_string(index) + ".so");
}

inline std::basic_string<OLECHAR> Profile(unsigned publisher, unsigned index) {
    return Widen("profile " + std::to_string(publisher) + "/" + std::to_string(index) + " 'q' \"qq\" 100%_");
}

}  // namespace storeload
