#include "layout.h"

namespace qorreg {

Registry ManagerRegistry() { return {QOR_SYSTEM_MANAGER_REGISTRY_KEY, "the System Manager's registry", std::nullopt}; }

Registry SystemRegistry(const GUID& system) {
    return {QOR_SYSTEM_OBJECT_REGISTRY_KEY, "the registry of system " + GuidString(system), system};
}

std::string TextProblem(const Utf16& text, const std::string& what) {
    if (text.size() > kMaxTextUnits) {
        return what + " is " + std::to_string(text.size()) + " UTF-16 units long; the system reads back at most " +
               std::to_string(kMaxTextUnits);
    }
    for (const OLECHAR unit : text) {
        // Line ends other than the newline have no form in the registry editor's text format, and
        // a NUL would end the text early.
        if (unit == 0) return what + " holds a NUL character";
        if (unit == '\r') return what + " holds a carriage return, which the registry editor's text format cannot carry";
    }
    std::string ignored;
    if (!Utf16ToUtf8(text, ignored)) return what + " holds an unpaired surrogate";
    return {};
}

}  // namespace qorreg
