// qorreg sync's tests: drop-in folders of their own, .reg files written from entries, and what
// both registries and sync's record hold, as text.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qorreg_harness.h"

namespace synctest {

using qorregtest::ProgramRun;

inline constexpr char kRecordKey[] = "Software\\QOR\\Drop-in Registrations 1.0";

struct Entry {
    const std::string* registry;  // qorregtest::kManager or kObject
    const char* key;
    const char* id;
    const char* type;
    const char* module;
    const char* profile = nullptr;
};

// A file of the registry editor's format, UTF-8, holding the entries.
std::string RegText(const std::vector<Entry>& entries);

// Drop-in files by name: their text.
using Files = std::map<std::string, std::string>;

// Everything of both registries and of the record, value by value, as text: "path" -> text.
using View = std::map<std::string, std::string>;
View TakeView();
// The record sync keeps, as stored.
std::optional<std::string> RecordText();

// Both registries and the record cleared, before and after each case; the folders of its own.
class SyncTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Puts exactly these files in the folder (one of Folders()), removing the others.
    void Lay(const std::filesystem::path& folder, const Files& files);
    // qorreg sync of both folders, the packages' first.
    ProgramRun Sync() const;
    // The entries published by hand that every case starts with, in both registries.
    void PublishByHand() const;

    std::filesystem::path root_ = qortest::ProgramFolder() / ("qorreg-sync-" + std::string(
        ::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::path packages_ = root_ / "registry.d";
    std::filesystem::path administrator_ = root_ / "etc-registry.d";
};

std::string Utf8(const std::filesystem::path& path);

// Entries of the cases: the same keys with other values where a file changes.
extern const Entry kHandSystem, kHandDocSpace;
extern const Entry kSystemA, kSystemAMoved, kDocSpaceA, kDocSpaceB, kDocSpaceBElsewhere;

}  // namespace synctest
