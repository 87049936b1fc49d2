// OLE Automation strings: a 32-bit byte count, the UTF-16 units, a 16-bit zero; the string is
// the address of the first unit.
#include <cstdlib>

#include "qor/platform.h"

namespace {
unsigned char* Block(BSTR bstr) { return reinterpret_cast<unsigned char*>(bstr) - 4; }
}

QOR_PLATFORM_API BSTR SysAllocString(const OLECHAR* psz) {
    if (psz == nullptr) return nullptr;
    uint32_t n = 0;
    while (psz[n] != 0) ++n;
    const uint32_t byteLength = 2 * n;
    auto* block = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(byteLength) + 6));
    if (block == nullptr) return nullptr;
    std::memcpy(block, &byteLength, 4);
    std::memcpy(block + 4, psz, byteLength);
    std::memset(block + 4 + byteLength, 0, 2);
    return reinterpret_cast<BSTR>(block + 4);
}

QOR_PLATFORM_API UINT SysStringByteLen(BSTR bstr) {
    if (bstr == nullptr) return 0;
    uint32_t byteLength;
    std::memcpy(&byteLength, Block(bstr), 4);
    return byteLength;
}

QOR_PLATFORM_API UINT SysStringLen(BSTR bstr) { return SysStringByteLen(bstr) / 2; }

QOR_PLATFORM_API void SysFreeString(BSTR bstr) {
    if (bstr != nullptr) std::free(Block(bstr));
}
