/*
 * Copies the fixture modules' call log into a vector that tests can search by object address and
 * compare field by field. DeliveredIds joins the pieces: it fetches objects from an enumerator,
 * then looks each one up in the log to learn which identifier it was made for.
 */
#include "module_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>

#include "qor/object.h"

namespace qortest {

std::filesystem::path OutputFolder() { return std::filesystem::current_path(); }

OleString FixturePath(const char* file) { return OleOf(OutputFolder() / file); }

std::vector<QorFixtureCall> FixtureCalls() {
    std::vector<QorFixtureCall> calls(static_cast<size_t>(QorFixtureCallCount()));
    for (size_t i = 0; i < calls.size(); ++i) {
        // The first index that gives no record ends the list: with 5 counted and index 3 refused,
        // the vector shrinks to 3 and the loop stops.
        if (QorFixtureCallAt(static_cast<int>(i), &calls[i]) == 0) calls.resize(i);
    }
    return calls;
}

// The result points into calls, so it is good only while that vector lives unchanged.
const QorFixtureCall* CallThatMade(const std::vector<QorFixtureCall>& calls, const void* object) {
    // The latest: a freed object's address may be handed out again.
    for (auto call = calls.rbegin(); call != calls.rend(); ++call) {
        if (object != nullptr && call->object == object) return &*call;
    }
    return nullptr;
}

void ExpectCallArguments(const QorFixtureCall& call, const ExpectedCall& expected) {
    EXPECT_EQ(expected.context, call.context);
    EXPECT_EQ(expected.profile != nullptr, call.hasProfile != 0);
    if (expected.profile != nullptr) {
        EXPECT_EQ(Ole(expected.profile), OleString(call.profile));
        // The length word counts bytes, two for each UTF-16 unit: a profile of 4 characters gives
        // 8.
        EXPECT_EQ(2 * std::strlen(expected.profile), call.profileLengthWord);
    }
    EXPECT_EQ(expected.allocator, call.allocator);
    EXPECT_EQ(expected.owner, call.owner);
    EXPECT_EQ(1000, call.encoding);
    EXPECT_EQ(expected.locale != nullptr, call.hasLocale != 0);
    if (expected.locale != nullptr) {
        EXPECT_EQ(Ole(expected.locale), OleString(call.locale));
    }
    EXPECT_EQ(GuidText(expected.type), GuidText(call.type));
    EXPECT_EQ(GuidText(expected.id), GuidText(call.id));
    EXPECT_EQ(GuidText(expected.iid), GuidText(call.iid));
}

std::set<std::string> DeliveredIds(IEnumOfObject* enumerator, int32_t max, HRESULT expected) {
    std::set<std::string> ids;
    if (enumerator == nullptr) return ids;
    const auto held = qor::ComPtr<IEnumOfObject>::Adopt(enumerator);
    std::vector<IUnknown*> array(static_cast<size_t>(max), nullptr);
    int32_t fetched = 0;
    EXPECT_EQ(expected, held->GetNext(max, array.data(), &fetched));
    // Read after GetNext, so that calls made while fetching are in the copy.
    const auto calls = FixtureCalls();
    for (int32_t i = 0; i < fetched; ++i) {
        // Takes over the reference GetNext handed out and gives it back at the end of this turn.
        // An object with no logged call adds nothing to the set.
        const auto object = qor::ComPtr<IUnknown>::Adopt(array[static_cast<size_t>(i)]);
        if (const QorFixtureCall* call = CallThatMade(calls, object.Get())) ids.insert(GuidText(call->id));
    }
    return ids;
}

}  // namespace qortest
