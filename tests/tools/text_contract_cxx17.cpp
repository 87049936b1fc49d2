// A translation unit with nothing but the kit's text and the registries' layout, built as C++17:
// every function a tool or module author reaches, used once.
#include "qor/registry.h"
#include "qor/text.h"

#if __cplusplus != 201703L
#error "this check is built as C++17"
#endif

// Reached by no one: the check is that it builds.
bool QorTextContractCxx17Check(const char* argument, const OLECHAR* value) {
    const std::optional<GUID> id = qor::ParseGuidArgument(argument);
    const std::optional<GUID> fromValue = qor::ParseGuidArgument(qor::Utf16View(value));
    char text[qor::kGuidTextLength + 1];
    qor::FormatGuid(id ? *id : GUID{}, text);
    qor::Utf16 wide;
    std::string narrow;
    if (!qor::Utf8ToUtf16(qor::GuidString(fromValue ? *fromValue : GUID{}), wide) || !qor::Utf16ToUtf8(wide, narrow)) return false;
    size_t at = 0;
    uint32_t code = 0;
    if (!wide.empty() && qor::NextUtf16Character(wide, at, code)) qor::AppendUtf8(narrow, code);
    static_assert(qor::FoldAscii('Q') == 'q', "folded at compile time");
    static_assert(qor::EqualsIgnoringAsciiCase(std::string_view("Profile"), std::string_view("PROFILE")), "compared at compile time");
    const std::optional<qor::EntryValue> named = qor::EntryValueOf(wide);
    return qor::EntryKeyOfSubkeyName(text).has_value() && named != qor::kProfile &&
           qor::CompareIgnoringAsciiCase(narrow, qor::kValueModuleLocation) != 0 &&
           qor::StartsWithIgnoringAsciiCase(argument, qor::kEntryKeyClass) && qor::kMaxTextUnits < qor::kScanReadBytes;
}
