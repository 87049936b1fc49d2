/*
 * Converts UTF-16 text and identifiers for 8-bit output; Describe returns Narrow's copy of the
 * system's text, so the result outlives the local string that held it.
 */
#include "output.h"

#include <cstdio>

#include "qor/object.h"
#include "qor/text.h"

namespace qorprobe {

std::string Narrow(const OLECHAR* text) {
    if (text == nullptr) return {};
    // Zeroed first: a conversion that stops early leaves what it converted before, terminated.
    std::string narrow(QorTextLength(text) + 1, '\0');
    QorWideToNarrow(narrow.data(), text, narrow.size());
    // Cuts at the first zero, dropping the spare terminator: "abc" goes from 4 characters to 3.
    narrow.resize(std::char_traits<char>::length(narrow.c_str()));
    return narrow;
}

void PrintGuid(const GUID& id) {
    char text[qor::kGuidTextLength + 1];
    qor::FormatGuid(id, text);
    std::printf("%s", text);
}

std::string Describe(IqorSystem* system, IMalloc* allocator, HRESULT code) {
    qor::QorString description(allocator);
    system->GetResultCodeDescription(code, description.Put());
    return Narrow(description.Get());
}

}  // namespace qorprobe
