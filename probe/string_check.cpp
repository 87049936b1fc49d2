#include "string_check.h"

#include <cstdio>
#include <cstring>

namespace qorprobe {

bool CheckStringLayout(IMalloc* allocator) {
    static constexpr OLECHAR kText[] = OLESTR("hello world");
    BSTR automation = SysAllocString(kText);
    if (automation == nullptr) {
        std::printf("ERROR: SysAllocString returns bstr == NULL");
        return false;
    }
    OLECHAR* qorString = nullptr;
    QOR_CREATE_STRING(allocator, kText, &qorString);
    if (qorString == nullptr) {
        std::printf("ERROR: QOR_CREATE_STRING returns pQorStr == NULL");
        return false;
    }
    // The length word, the units and the 16-bit terminator of each. The length words are compared
    // first, so that a shorter qor string is never read past its end.
    const auto* automationBytes = reinterpret_cast<const unsigned char*>(automation) - 4;
    const auto* qorBytes = reinterpret_cast<const unsigned char*>(qorString) - 4;
    const size_t bytes = SysStringByteLen(automation) + 6;
    if (std::memcmp(automationBytes, qorBytes, 4) != 0 || std::memcmp(automationBytes, qorBytes, bytes) != 0) {
        std::printf("ERROR: QOR_CREATE_STRING doesnt match SysAllocString");
        return false;
    }
    if (QOR_GET_STRING_CHAR_COUNT(qorString) != SysStringLen(automation)) {
        std::printf("ERROR: QOR_GET_STRING_CHAR_COUNT doesnt match SysStringLen");
        return false;
    }
    SysFreeString(automation);
    QOR_FREE_STRING(allocator, qorString);
    return true;
}

}  // namespace qorprobe
