#include "output.h"

#include <cstdio>

#include "qor/object.h"

namespace qorprobe {

std::string Narrow(const OLECHAR* text) {
    if (text == nullptr) return {};
    // Zeroed first: a conversion that stops early leaves what it converted before, terminated.
    std::string narrow(QorTextLength(text) + 1, '\0');
    QorWideToNarrow(narrow.data(), text, narrow.size());
    narrow.resize(std::char_traits<char>::length(narrow.c_str()));
    return narrow;
}

void PrintGuid(const GUID& id) {
    std::printf("%8.8lx-%4.4x-%4.4x-%2.2x%2.2x-%2.2x%2.2x%2.2x%2.2x%2.2x%2.2x", static_cast<unsigned long>(id.Data1),
                static_cast<unsigned>(id.Data2), static_cast<unsigned>(id.Data3), static_cast<unsigned>(id.Data4[0]),
                static_cast<unsigned>(id.Data4[1]), static_cast<unsigned>(id.Data4[2]), static_cast<unsigned>(id.Data4[3]),
                static_cast<unsigned>(id.Data4[4]), static_cast<unsigned>(id.Data4[5]), static_cast<unsigned>(id.Data4[6]),
                static_cast<unsigned>(id.Data4[7]));
}

std::string Describe(IqorSystem* system, IMalloc* allocator, HRESULT code) {
    qor::QorString description(allocator);
    system->GetResultCodeDescription(code, description.Put());
    return Narrow(description.Get());
}

}  // namespace qorprobe
