// Helpers for tests that load the fixture service modules: their names and paths, what they
// logged, and a clean registry key for each case.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fixture_log.h"
#include "test_allocator.h"
#include "qor/qor.h"

namespace qortest {

using OleString = std::basic_string<OLECHAR>;

// A path or UTF-16 literal as OLECHAR text (wchar_t on Windows, char16_t elsewhere).
OleString OleOf(const std::filesystem::path& path);
OleString OleOf(const char16_t* text);

// The module tests run in the build's output folder, where the fixtures are built.
std::filesystem::path OutputFolder();
OleString FixturePath(const char* file);

std::vector<QorFixtureCall> FixtureCalls();
// The latest call that made this object, or null.
const QorFixtureCall* CallThatMade(const std::vector<QorFixtureCall>& calls, const void* object);

// One GetNext for up to max objects, which must answer expected; the identifiers the fixture
// modules made the delivered objects for. The objects and the enumerator are released.
std::set<std::string> DeliveredIds(IEnumOfObject* enumerator, int32_t max, HRESULT expected);

// Deletes every entry below HKEY_LOCAL_MACHINE\path (entries hold no subkeys), so that each case
// starts from an empty registry; the key itself may be missing.
void ClearRegistryKey(const char* path);
// The key path made if it is missing, then cleared: a registry that exists and has no entries.
void EmptyRegistryKey(const char* path);

}  // namespace qortest
