// Loading a service module library by the name a registry entry gives: UTF-16 on the NT family,
// narrow text where the platform's loader has no UTF-16 call.
#include <gtest/gtest.h>

#include <filesystem>

#include "module_fixtures.h"
#include "platform_version.h"
#include "service_module.h"

using namespace qor;

namespace {

namespace fs = std::filesystem;
using namespace qortest;

// Loads a test module under several names, once for each simulated platform version, and compares
// success with what that family can manage. The module is first copied to a name outside the
// single-byte code page, which only the UTF-16 path can load.
constexpr DWORD kNtFamily = 0x23F00206;
constexpr DWORD kNarrowFamily = 0xC0000A04;

class ServiceLibrary : public ::testing::Test {
protected:
    // The version override is reached through a global accessor and outlives the fixture, so it is
    // reset here even when a test fails.
    void TearDown() override { qor::LoaderVersion().ResetForTesting(); }
};

TEST_F(ServiceLibrary, LoadsByTheNameTheEntryGivesOnEitherFamily) {
    const fs::path folder = fs::temp_directory_path() / "qor-service-library";
    fs::create_directories(folder);
    const fs::path wide = folder / fs::path(u"m\u00f6dule-\u4e2d.bin");  // beyond the single-byte code page
    fs::copy_file(OutputFolder() / QOR_FIXTURE_SERVICE_FILE, wide, fs::copy_options::overwrite_existing);
    const OleString tooLong = FixturePath(std::string(300, 'x').c_str());

    struct Case {
        const char* what;
        OleString name;
        bool loadsOnNt;
        bool loadsNarrow;
    } cases[] = {
        {"bare file name", Ole(QOR_FIXTURE_SERVICE_FILE), true, true},
        {"full path", FixturePath(QOR_FIXTURE_SERVICE_FILE), true, true},
        {"name beyond the code page", OleOf(wide), true, false},
        {"name longer than the narrow buffer", tooLong, false, false},
        {"empty name", OleString(), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (DWORD version : {kNtFamily, kNarrowFamily}) {
            qor::LoaderVersion().SetForTesting(version);
            HMODULE library = LoadServiceLibrary(c.name.c_str());
            EXPECT_EQ(version == kNtFamily ? c.loadsOnNt : c.loadsNarrow, library != nullptr) << std::hex << version;
            // Balances the load before the next round. Windows does not delete the file of a
            // loaded module, so a handle kept here would also make the folder's removal below
            // fail.
            if (library != nullptr) FreeLibrary(library);
        }
    }
    EXPECT_EQ(nullptr, LoadServiceLibrary(nullptr));
    fs::remove_all(folder);
}

}  // namespace
