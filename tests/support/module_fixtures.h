// Helpers for tests that load the fixture service modules: their names and paths, and what they
// logged.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fixture_log.h"
#include "ole_text.h"
#include "qor/qor.h"

namespace qortest {

// The module tests run in the build's output folder, where the fixtures are built.
std::filesystem::path OutputFolder();
OleString FixturePath(const char* file);

std::vector<QorFixtureCall> FixtureCalls();
// The latest call that made this object, or null.
const QorFixtureCall* CallThatMade(const std::vector<QorFixtureCall>& calls, const void* object);

// What a fixture's entry point should have been given; the encoding is always 1000.
struct ExpectedCall {
    uint32_t context;
    const char* profile;  // null: none
    const IMalloc* allocator;
    const IUnknown* owner;
    const char* locale;  // null: none
    GUID type;
    GUID id;
    GUID iid;
};
// Checks each argument a call recorded against what was expected: a profile as a qor string of
// its text (its length word included), a locale as its text.
void ExpectCallArguments(const QorFixtureCall& call, const ExpectedCall& expected);

// One GetNext for up to max objects, which must answer expected; the identifiers the fixture
// modules made the delivered objects for. The objects and the enumerator are released.
std::set<std::string> DeliveredIds(IEnumOfObject* enumerator, int32_t max, HRESULT expected);

}  // namespace qortest
