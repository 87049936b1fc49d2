// A 32-bit and a 64-bit installation of the example system on one 64-bit Windows. A registry entry
// names a module of one width, so each width's programs read and write their own view of
// HKEY_LOCAL_MACHINE\Software: what one width's qorreg installs, that width's qorprobe finds and
// the other's does not. The real programs of both widths run as processes of their own; the test
// itself, a 64-bit program, looks into both views.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "qor/qor.h"
#include "registry_tree.h"
#include "run_program.h"

namespace {

using namespace qortest;

enum class Width { Bits32, Bits64 };

const char* Name(Width width) { return width == Width::Bits32 ? "32-bit" : "64-bit"; }

// The programs of each width: the 64-bit ones beside the test, the 32-bit ones in the folder of
// the 32-bit build that this build makes.
std::filesystem::path Programs(Width width) {
    return width == Width::Bits64 ? ProgramFolder() : (ProgramFolder() / QOR_WIN32_OUT).lexically_normal();
}

// The registry view a width's programs see, as the 64-bit test opens it.
REGSAM View(Width width) { return width == Width::Bits32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY; }

// A key path of the shared header without its leading "Software\", which the view is rooted at.
std::string BelowSoftware(const char* path) {
    constexpr std::string_view kSoftware = "Software\\";
    const std::string_view text = path;
    EXPECT_EQ(0u, text.find(kSoftware)) << text;
    return std::string(text.substr(kSoftware.size()));
}

class SoftwareKey {
public:
    explicit SoftwareKey(Width width) {
        error_ = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ | KEY_WRITE | View(width), &key_);
    }
    ~SoftwareKey() {
        if (error_ == ERROR_SUCCESS) RegCloseKey(key_);
    }
    SoftwareKey(const SoftwareKey&) = delete;
    SoftwareKey& operator=(const SoftwareKey&) = delete;
    LONG error() const { return error_; }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
    LONG error_;
};

// The entries of a service registry in one view: its subkeys, or -1 without its key path.
int EntriesInView(Width width, const char* path) {
    SoftwareKey software(width);
    EXPECT_EQ(ERROR_SUCCESS, software.error());
    HKEY key = nullptr;
    const LONG error = RegOpenKeyExA(software.get(), BelowSoftware(path).c_str(), 0, KEY_READ, &key);
    if (error == ERROR_FILE_NOT_FOUND) return -1;
    EXPECT_EQ(ERROR_SUCCESS, error);
    if (error != ERROR_SUCCESS) return -2;
    DWORD subkeys = 0;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                                              nullptr, nullptr, nullptr));
    RegCloseKey(key);
    return static_cast<int>(subkeys);
}

std::string ExpectedOutput(const char* name) {
    std::ifstream in(ProgramFolder() / "probe-expected" / (std::string(name) + ".txt"), std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Step {
    Width width;
    const char* command;  // of qorreg
};

// What one width sees after the steps: the probe's whole output (a file of the probe's expected
// outputs) and the entries of both service registries in that width's view.
struct Seen {
    const char* probeOutput;
    int systemEntries;   // -1: no key path
    int serviceEntries;  // -1: no key path
};

constexpr Seen kInstalled{"example", 1, 4};  // the system; three document spaces and the scope factory
constexpr Seen kNeverInstalled{"no_system_no_key_path", -1, -1};
constexpr Seen kUninstalled{"no_system_entry", 0, 0};  // the key paths stay, without entries

struct Scenario {
    const char* name;
    std::vector<Step> steps;
    Seen by32;
    Seen by64;
};

const Scenario kScenarios[] = {
    {"installed_by_32_bit", {{Width::Bits32, "install-example"}}, kInstalled, kNeverInstalled},
    {"installed_by_64_bit", {{Width::Bits64, "install-example"}}, kNeverInstalled, kInstalled},
    {"installed_by_both", {{Width::Bits32, "install-example"}, {Width::Bits64, "install-example"}}, kInstalled, kInstalled},
    {"installed_by_both_in_the_other_order",
     {{Width::Bits64, "install-example"}, {Width::Bits32, "install-example"}},
     kInstalled,
     kInstalled},
    {"both_then_32_bit_uninstalled",
     {{Width::Bits32, "install-example"}, {Width::Bits64, "install-example"}, {Width::Bits32, "uninstall-example"}},
     kUninstalled,
     kInstalled},
    {"both_then_64_bit_uninstalled",
     {{Width::Bits32, "install-example"}, {Width::Bits64, "install-example"}, {Width::Bits64, "uninstall-example"}},
     kInstalled,
     kUninstalled},
    // Uninstalling in the width that has nothing installed finds nothing there to take out (and
    // makes no key path) and leaves the other width's installation as it was.
    {"64_bit_uninstall_beside_a_32_bit_installation",
     {{Width::Bits32, "install-example"}, {Width::Bits64, "uninstall-example"}},
     kInstalled,
     kNeverInstalled},
    {"32_bit_uninstall_beside_a_64_bit_installation",
     {{Width::Bits64, "install-example"}, {Width::Bits32, "uninstall-example"}},
     kNeverInstalled,
     kInstalled},
};

void PrintTo(const Scenario& scenario, std::ostream* os) { *os << scenario.name; }

// Both service registries start without their key paths, in both views; the 64-bit view is the
// machine's, shared with the other tests that hold the same locks.
void ClearBothViews() {
    for (Width width : {Width::Bits32, Width::Bits64}) {
        SoftwareKey software(width);
        ASSERT_EQ(ERROR_SUCCESS, software.error()) << Name(width);
        for (const char* path : {QOR_SYSTEM_MANAGER_REGISTRY_KEY, QOR_SYSTEM_OBJECT_REGISTRY_KEY}) {
            ASSERT_EQ(ERROR_SUCCESS, DeleteRegistryTree(software.get(), BelowSoftware(path).c_str())) << Name(width) << " " << path;
        }
    }
}

class RegistryViews : public ::testing::TestWithParam<Scenario> {
protected:
    void SetUp() override { ClearBothViews(); }
    void TearDown() override { ClearBothViews(); }
};

// The folders hold what the scenarios take them for: programs of each width.
TEST(RegistryViewsPrograms, AreOfEachWidth) {
    const struct {
        Width width;
        DWORD binaryType;
    } cases[] = {{Width::Bits32, SCS_32BIT_BINARY}, {Width::Bits64, SCS_64BIT_BINARY}};
    for (const auto& c : cases) {
        for (const char* program : {QOR_REG_FILE, QOR_PROBE_FILE}) {
            const std::filesystem::path path = Programs(c.width) / program;
            DWORD type = 0xFFFFFFFF;
            ASSERT_TRUE(GetBinaryTypeW(path.wstring().c_str(), &type)) << path.string();
            EXPECT_EQ(c.binaryType, type) << path.string();
        }
    }
}

TEST_P(RegistryViews, EachWidthSeesItsOwnInstallation) {
    const Scenario& scenario = GetParam();
    for (const Step& step : scenario.steps) {
        const ProgramRun run = RunProgram(Programs(step.width) / QOR_REG_FILE, {step.command});
        ASSERT_TRUE(run.started) << Name(step.width);
        ASSERT_EQ(0, run.status) << Name(step.width) << " qorreg " << step.command << "\n" << run.output;
    }

    const struct {
        Width width;
        const Seen& seen;
    } widths[] = {{Width::Bits32, scenario.by32}, {Width::Bits64, scenario.by64}};
    for (const auto& w : widths) {
        SCOPED_TRACE(Name(w.width));
        EXPECT_EQ(w.seen.systemEntries, EntriesInView(w.width, QOR_SYSTEM_MANAGER_REGISTRY_KEY));
        EXPECT_EQ(w.seen.serviceEntries, EntriesInView(w.width, QOR_SYSTEM_OBJECT_REGISTRY_KEY));

        const ProgramRun run = RunProgram(Programs(w.width) / QOR_PROBE_FILE, {});
        ASSERT_TRUE(run.started);
        const bool passes = w.seen.probeOutput == kInstalled.probeOutput;
        EXPECT_EQ(passes ? 0 : kExitStatusMinusOne, run.status);
        EXPECT_EQ(ExpectedOutput(w.seen.probeOutput), run.output);
    }
}

INSTANTIATE_TEST_SUITE_P(SideBySide, RegistryViews, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& p) { return std::string(p.param.name); });

}  // namespace
