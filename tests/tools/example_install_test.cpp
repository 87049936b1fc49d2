// qorreg install-example and uninstall-example, the real program, against the registries as the
// store keeps them: what each publishes, that installing twice makes no second copy, and that
// uninstalling takes out the example's entries and nothing a user published.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "counting_allocator.h"
#include "counting_owner.h"
#include "guid_text.h"
#include "ole_text.h"
#include "registry_tree.h"
#include "run_program.h"
#include "service_registry.h"

namespace {

using namespace qortest;

// Runs the qorreg program and then reads both registries directly through CqorServiceRegistry, so
// the checks rest on what is stored as well as on what the tool reports. The fixture deletes both
// registry trees before and after each test. Entries turns a registry into a set that can be
// compared whole, keys included, where nothing may have changed; WithoutKeys drops the keys where
// an entry may have been made anew. Publish plays the user, whose entries the example's commands
// must leave alone.
constexpr char kExampleSystem[] = "07a17521-a626-11d0-b11f-0020af27a837";
constexpr char kScopeFactory[] = "827e66d0-5239-11d1-8587-00a024506a3e";
// Written in the form GuidText gives, because they are compared as plain strings with identifiers
// read from the store.
const char* const kDocSpaces[] = {"abcd4567-8901-2345-6789-122232425690", "abcd4567-8901-2345-6789-122232425691",
                                  "abcd4567-8901-2345-6789-122232425692"};

// One registry entry as text. The key is kept because two copies of an entry can agree in
// everything else.
struct Entry {
    std::string key, id, type, location;
    // Sorts by content, with the key last to separate entries that are otherwise equal. Without
    // the key std::set would drop a second copy, and a double installation would go unnoticed.
    bool operator<(const Entry& other) const {
        return std::tie(id, type, location, key) < std::tie(other.id, other.type, other.location, other.key);
    }
    // Compares all four members, as the ordering does; comparing two sets for equality relies on
    // it.
    bool operator==(const Entry& other) const = default;
};

// Cuts each character down to a char, so it suits ASCII text only; a null pointer gives an empty
// string.
std::string Narrow(const OLECHAR* text) {
    std::string out;
    for (const OLECHAR* p = text; p != nullptr && *p != 0; ++p) out += static_cast<char>(*p);
    return out;
}

class ExampleInstall : public ::testing::Test {
protected:
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }

    // Also runs after a test that stopped at a fatal assertion, as TearDown is still called then,
    // so its entries do not reach the next test.
    static void Clear() {
        ASSERT_EQ(ERROR_SUCCESS, DeleteRegistryTree(HKEY_LOCAL_MACHINE, QOR_SYSTEM_MANAGER_REGISTRY_KEY));
        ASSERT_EQ(ERROR_SUCCESS, DeleteRegistryTree(HKEY_LOCAL_MACHINE, QOR_SYSTEM_OBJECT_REGISTRY_KEY));
    }

    // qorreg's own messages are on standard error.
    static ProgramRun Qorreg(const std::vector<std::string>& args) {
        // The two streams are kept apart so that messages cannot mix with the key that publish
        // prints on standard output.
        return RunProgram(ProgramFolder() / QOR_REG_FILE, args, StdoutTo::Pipe, StderrTo::Capture);
    }

    // Every entry of one registry, read through the store.
    std::set<Entry> Entries(const char* path) {
        qor::CqorServiceRegistry registry(&owner, path, QOR_ENCODING_DEFAULT, &allocator);
        std::set<Entry> entries;
        GUID after{};
        // Each search continues from the key found last, and the first has none to start from.
        // Three entries therefore take four searches, the fourth answering QORRC_AT_ENUM_END.
        for (bool first = true;; first = false) {
            GUID key{}, id{}, type{};
            OLECHAR* location = nullptr;
            const HRESULT hr = registry.FindServiceEntry(first ? nullptr : &after, nullptr, nullptr, nullptr, nullptr, &key, &id,
                                                         &type, nullptr, nullptr, &location, nullptr, nullptr);
            if (hr != S_OK) {
                // Access denied is accepted only from the first search, where the result is an
                // empty set; later it would mean a list cut short, so it fails the test.
                EXPECT_TRUE(hr == QORRC_AT_ENUM_END || (first && hr == E_ACCESSDENIED)) << std::hex << hr;
                return entries;
            }
            entries.insert({GuidText(key), GuidText(id), GuidText(type), Narrow(location)});
            // Narrow has already copied the text, so it goes back to the allocator that the
            // registry was given.
            QOR_FREE_STRING(&allocator, location);
            after = key;
        }
    }

    // Publishes an entry of a user's, as the tool's publish command does; its key, the last line
    // of its output.
    std::string Publish(const std::vector<std::string>& args) {
        const ProgramRun run = Qorreg(args);
        EXPECT_EQ(0, run.status) << run.output << run.errors;
        // Removes the newlines at the end first, so that the last newline left is the one before
        // the key.
        const std::string output = run.output.substr(0, run.output.find_last_not_of('\n') + 1);
        // If the output is a single line, the search gives npos, and adding 1 wraps to 0, which
        // returns the whole line.
        return output.substr(output.find_last_of('\n') + 1);
    }

    // The entries install-example makes, keys aside.
    static std::multiset<std::tuple<std::string, std::string, std::string>> WithoutKeys(const std::set<Entry>& entries) {
        // A multiset, because without keys two copies of an entry become equal and a set would
        // hide the second.
        std::multiset<std::tuple<std::string, std::string, std::string>> out;
        for (const Entry& e : entries) out.insert({e.id, e.type, e.location});
        return out;
    }

    // These serve the registry objects that Entries opens in the test's own process; qorreg runs
    // apart and never sees them.
    CountingOwner owner;
    CountingAllocator allocator;
};

const std::string kSystemType = GuidText(QOR_SERVICE_TYPE_SYSTEM);
const std::string kDocSpaceType = GuidText(QOR_SERVICE_TYPE_DOCSPACE);
const std::string kScopeFactoryType = GuidText(QOR_SERVICE_TYPE_SCOPEFACTORY);

// Compares whole lines, because "the example system is installed" is also the beginning of "the
// example system is installed already", and a plain search could not tell the two messages apart.
bool HasLine(const std::string& output, const std::string& line) {
    size_t start = 0;
    // Text after the last newline is not examined, so a line counts only when it is ended.
    for (size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
        if (output.compare(start, end - start, line) == 0) return true;
    }
    return false;
}

TEST_F(ExampleInstall, PublishesTheExampleOnceHoweverOftenItIsInstalled) {
    const ProgramRun first = Qorreg({"install-example"});
    ASSERT_EQ(0, first.status) << first.errors;
    EXPECT_TRUE(HasLine(first.errors, "qorreg: the example system is installed")) << first.errors;

    const std::multiset<std::tuple<std::string, std::string, std::string>> system{{kExampleSystem, kSystemType, QOR_SAMPLE_FILE}};
    const std::multiset<std::tuple<std::string, std::string, std::string>> services{
        {kDocSpaces[0], kDocSpaceType, QOR_SERVICES_FILE},
        {kDocSpaces[1], kDocSpaceType, QOR_SERVICES_FILE},
        {kDocSpaces[2], kDocSpaceType, QOR_SERVICES_FILE},
        {kScopeFactory, kScopeFactoryType, QOR_SERVICES_FILE},
    };
    // Kept with their keys: an entry that the second run removed and published again under a new
    // key would show up as a difference.
    const std::set<Entry> managerEntries = Entries(QOR_SYSTEM_MANAGER_REGISTRY_KEY);
    const std::set<Entry> objectEntries = Entries(QOR_SYSTEM_OBJECT_REGISTRY_KEY);
    EXPECT_EQ(system, WithoutKeys(managerEntries));
    EXPECT_EQ(services, WithoutKeys(objectEntries));

    const ProgramRun second = Qorreg({"install-example"});
    ASSERT_EQ(0, second.status) << second.errors;
    EXPECT_TRUE(HasLine(second.errors, "qorreg: the example system is installed already")) << second.errors;
    EXPECT_EQ(std::string::npos, second.errors.find("published")) << second.errors;
    EXPECT_EQ(managerEntries, Entries(QOR_SYSTEM_MANAGER_REGISTRY_KEY));
    EXPECT_EQ(objectEntries, Entries(QOR_SYSTEM_OBJECT_REGISTRY_KEY));
}

TEST_F(ExampleInstall, PublishesOnlyWhatIsMissing) {
    ASSERT_EQ(0, Qorreg({"install-example"}).status);
    const std::set<Entry> before = Entries(QOR_SYSTEM_OBJECT_REGISTRY_KEY);
    // Unpublishing goes by the entry's key, which is known only from the store, so the entry is
    // looked up by its identifier.
    const auto gone = std::find_if(before.begin(), before.end(), [](const Entry& e) { return e.id == kDocSpaces[1]; });
    ASSERT_NE(before.end(), gone);
    ASSERT_EQ(0, Qorreg({"unpublish", "--system", kExampleSystem, gone->key}).status);

    const ProgramRun run = Qorreg({"install-example"});
    ASSERT_EQ(0, run.status) << run.errors;
    EXPECT_NE(std::string::npos, run.errors.find(std::string("qorreg: published the example document space ") + kDocSpaces[1]))
        << run.errors;
    EXPECT_TRUE(HasLine(run.errors, "qorreg: the example system is installed")) << run.errors;
    // The example has five entries; one is published again, so four must be reported as present.
    int already = 0;
    for (size_t at = 0; (at = run.errors.find("qorreg: installed already: ", at)) != std::string::npos; ++at) ++already;
    EXPECT_EQ(4, already) << run.errors;  // the system, two document spaces, the scope factory

    const std::set<Entry> after = Entries(QOR_SYSTEM_OBJECT_REGISTRY_KEY);
    // Keys are left out, since the entry published again may have a new one.
    EXPECT_EQ(WithoutKeys(before), WithoutKeys(after));
}

TEST_F(ExampleInstall, UninstallTakesOutTheExampleAndLeavesWhatAUserPublished) {
    // A user's system; then, published through the example system (whose entry the user made as
    // the example's installation does), a user's document space of the example's identifier in a
    // module of their own, and a user's document space served by the example's module.
    Publish({"publish", "--type", "system", "--location", "user-system-module", "--id", "5e000000-0000-4000-8000-000000000001"});
    // Taken before the example system's entry is published, because uninstalling is expected to
    // remove that entry even though Publish made it.
    const std::set<Entry> userManager = Entries(QOR_SYSTEM_MANAGER_REGISTRY_KEY);
    Publish({"publish", "--type", "system", "--location", QOR_SAMPLE_FILE, "--id", kExampleSystem});
    Publish({"publish", "--system", kExampleSystem, "--type", "docspace", "--location", "user-docspace-module", "--id", kDocSpaces[0]});
    Publish({"publish", "--system", kExampleSystem, "--type", "docspace", "--location", QOR_SERVICES_FILE, "--id",
             "5e000000-0000-4000-8000-000000000002"});
    // One entry shares only the identifier with the example and the other only the module, so
    // neither match alone may get an entry removed.
    const std::set<Entry> userObject = Entries(QOR_SYSTEM_OBJECT_REGISTRY_KEY);
    ASSERT_EQ(1u, userManager.size());
    ASSERT_EQ(2u, userObject.size());

    const ProgramRun install = Qorreg({"install-example"});
    ASSERT_EQ(0, install.status) << install.errors;
    // The user's entry of the first document space's identifier counts as that document space.
    EXPECT_NE(std::string::npos,
              install.errors.find(std::string("qorreg: installed already: the example document space ") + kDocSpaces[0]))
        << install.errors;
    EXPECT_EQ(2u, Entries(QOR_SYSTEM_MANAGER_REGISTRY_KEY).size());
    // The user's two, the two remaining document spaces and the scope factory make five.
    EXPECT_EQ(5u, Entries(QOR_SYSTEM_OBJECT_REGISTRY_KEY).size());

    const ProgramRun uninstall = Qorreg({"uninstall-example"});
    ASSERT_EQ(0, uninstall.status) << uninstall.errors;
    // Compared with keys, so the user's entries must be the same ones and not copies made again.
    EXPECT_EQ(userManager, Entries(QOR_SYSTEM_MANAGER_REGISTRY_KEY));
    EXPECT_EQ(userObject, Entries(QOR_SYSTEM_OBJECT_REGISTRY_KEY));

    // With nothing of the example left, the command must still succeed and change nothing.
    const ProgramRun again = Qorreg({"uninstall-example"});
    ASSERT_EQ(0, again.status) << again.errors;
    EXPECT_TRUE(HasLine(again.errors, "qorreg: the example system is not installed")) << again.errors;
    EXPECT_EQ(userManager, Entries(QOR_SYSTEM_MANAGER_REGISTRY_KEY));
    EXPECT_EQ(userObject, Entries(QOR_SYSTEM_OBJECT_REGISTRY_KEY));
}

}  // namespace
