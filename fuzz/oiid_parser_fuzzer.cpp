// ParseOIIDText on any bytes: the parts it returns and the bytes it changes.
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "qor/text.h"
#include "oiid_parser.h"

using namespace qor;

namespace {

bool InClass(char c, const char* further) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) return true;
    return c != 0 && std::strchr(further, c) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The text is the input up to its first NUL, in a block of exactly its size, so that a read
    // past the terminator shows.
    const auto* bytes = reinterpret_cast<const char*>(data);
    const size_t n = strnlen(bytes, size);
    const std::string original(bytes, n);
    const std::unique_ptr<char[]> text(new char[n + 1]);
    std::memcpy(text.get(), bytes, n);
    text[n] = 0;

    char* parts[4];
    for (char*& p : parts) p = text.get();
    const int32_t status = ParseOIIDText(text.get(), &parts[0], &parts[1], &parts[2], &parts[3]);
    FUZZ_CHECK(status >= 0 && status <= 4);

    if (status == kOIIDNotAnOIID) {
        for (char* p : parts) FUZZ_CHECK(p == nullptr);
    } else {
        FUZZ_CHECK(StartsWithIgnoringAsciiCase(original.c_str(), "::") || StartsWithIgnoringAsciiCase(original.c_str(), "qor:"));
    }

    // Parts lie inside the buffer in their order, do not overlap, end at a NUL inside it and
    // hold only characters of their class.
    const char* const classes[4] = {kOIIDIdentifierClass, kOIIDIdentifierClass, kOIIDObjectClass, kOIIDIdentifierClass};
    size_t earliest = 0;
    std::vector<size_t> ends;
    for (int k = 0; k < 4; ++k) {
        if (parts[k] == nullptr) continue;
        FUZZ_CHECK(parts[k] >= text.get() && parts[k] <= text.get() + n);
        const auto offset = static_cast<size_t>(parts[k] - text.get());
        FUZZ_CHECK(offset >= earliest);
        const size_t length = strnlen(parts[k], n + 1 - offset);
        FUZZ_CHECK(offset + length <= n);
        for (size_t i = 0; i < length; ++i) FUZZ_CHECK(InClass(parts[k][i], classes[k]));
        earliest = offset + length + 1;
        ends.push_back(offset + length);
    }

    // Only NULs are written: over a separator or ";", or where a returned part was cut.
    int written = 0;
    for (size_t i = 0; i < n; ++i) {
        if (text[i] == original[i]) continue;
        ++written;
        FUZZ_CHECK(text[i] == 0);
        const char was = original[i];
        bool atPartEnd = false;
        for (size_t end : ends) atPartEnd = atPartEnd || end == i;
        FUZZ_CHECK(was == '/' || was == '\\' || was == ';' || atPartEnd);
    }
    FUZZ_CHECK(text[n] == 0);
    // Leading segment, authority, system, document space, object and guid value: one each.
    FUZZ_CHECK(written <= 6);
    return 0;
}
