#include "module_fixtures.h"

namespace qortest {

OleString OleOf(const std::filesystem::path& path) {
    const std::u16string text = path.u16string();
    return OleString(text.begin(), text.end());
}

OleString OleOf(const char16_t* text) {
    const std::u16string units(text);
    return OleString(units.begin(), units.end());
}

std::filesystem::path OutputFolder() { return std::filesystem::current_path(); }

OleString FixturePath(const char* file) { return OleOf(OutputFolder() / file); }

std::vector<QorFixtureCall> FixtureCalls() {
    std::vector<QorFixtureCall> calls(static_cast<size_t>(QorFixtureCallCount()));
    for (size_t i = 0; i < calls.size(); ++i) {
        if (QorFixtureCallAt(static_cast<int>(i), &calls[i]) == 0) calls.resize(i);
    }
    return calls;
}

const QorFixtureCall* CallThatMade(const std::vector<QorFixtureCall>& calls, const void* object) {
    // The latest: a freed object's address may be handed out again.
    for (auto call = calls.rbegin(); call != calls.rend(); ++call) {
        if (object != nullptr && call->object == object) return &*call;
    }
    return nullptr;
}

std::set<std::string> DeliveredIds(IEnumOfObject* enumerator, int32_t max, HRESULT expected) {
    std::set<std::string> ids;
    if (enumerator == nullptr) return ids;
    std::vector<IUnknown*> array(static_cast<size_t>(max), nullptr);
    int32_t fetched = 0;
    EXPECT_EQ(expected, enumerator->GetNext(max, array.data(), &fetched));
    const auto calls = FixtureCalls();
    for (int32_t i = 0; i < fetched; ++i) {
        if (const QorFixtureCall* call = CallThatMade(calls, array[static_cast<size_t>(i)])) ids.insert(GuidText(call->id));
        array[static_cast<size_t>(i)]->Release();
    }
    enumerator->Release();
    return ids;
}

}  // namespace qortest
