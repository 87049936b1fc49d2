// A store that does not exist: reads create nothing, a write makes it, a reader sees the store
// another process makes, and paths as long as the system allows.
#include "store_cases.h"

#include <fstream>

namespace {

using namespace qortest::store;

// Each test gives RunForked a registry location and some steps, takes an empty returned text as
// success, and then inspects from the parent what the child left on disk. The table test runs two
// children per case, one that reads and one that reads and then writes, and compares the folder's
// names with a listing taken beforehand. The second test holds a reader between two reads while
// the parent runs a writer. The last builds paths of exact lengths on both sides of the limit,
// clearing the folders between lengths so that the closing check for leftovers means something.
TEST_F(StoreFiles, AReadCreatesNothingAndOnlyAWriteMakesTheStore) {
    struct Case {
        const char* name;
        std::optional<std::string> store;  // {folder} stands for the case's folder; relative names are taken from it
        Environment environment;
        const char* madeAt;  // where a write makes the store, below the folder; null: nowhere
        LONG writeError;
    };
    const Case cases[] = {
        {"a store in folders that do not exist", "{folder}/made/nested/registry.db", {}, "made/nested/registry.db", ERROR_SUCCESS},
        {"a relative name", "registry.db", {}, "registry.db", ERROR_SUCCESS},
        {"a relative name in folders that do not exist", "sub/registry.db", {}, "sub/registry.db", ERROR_SUCCESS},
        {"a path through a file", "{folder}/file/registry.db", {}, nullptr, ERROR_PATH_NOT_FOUND},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A numbered folder per case (1, 2, ...) keeps a store made by one case out of the next
        // one's sight.
        const fs::path folder = folder_ / std::to_string(++n);
        fs::create_directories(folder);
        { std::ofstream(folder / "file") << "a file"; }
        // Replaces the 8 characters of "{folder}" wherever they occur; a name without them stays
        // relative and is resolved through the working directory that the child enters.
        auto placed = [&](std::string text) {
            for (size_t at; (at = text.find("{folder}")) != std::string::npos;) text.replace(at, 8, folder.string());
            return text;
        };
        ForkSetup setup{.folder = folder};
        if (c.store) setup.store = placed(*c.store);
        for (const auto& [key, value] : c.environment) setup.environment[key] = value ? std::optional(placed(*value)) : std::nullopt;

        // Listed after "file" is made, so that file counts on both sides of the comparisons below.
        const auto before = Tree(folder);
        EXPECT_EQ("", RunForked(setup, [](const std::function<void()>&) { return ReadsAnEmptyRegistry(); }));
        EXPECT_EQ(Names(before), Names(Tree(folder))) << "the reads created something";

        // A write makes the store, which the same process then reads; reads before it still
        // create nothing.
        EXPECT_EQ("", RunForked(setup, [&](const std::function<void()>&) -> std::string {
                      // Reading first means the write comes from a process that has already found
                      // the store absent.
                      if (std::string failure = ReadsAnEmptyRegistry(); !failure.empty()) return failure;
                      return WritesAndReadsBack(c.writeError);
                  }));
        if (c.madeAt == nullptr) {
            EXPECT_EQ(Names(before), Names(Tree(folder))) << "a write that failed left something";
            continue;
        }
        const fs::path store = folder / c.madeAt;
        // Mode gives -1 for a file it cannot stat, so these checks also prove that the store and
        // both log files exist after the child has ended.
        EXPECT_EQ(0600u, Mode(store));
        EXPECT_EQ(0600u, Mode(store.string() + "-wal"));
        EXPECT_EQ(0600u, Mode(store.string() + "-shm"));
        // Climbs from the store's folder up to, but not including, the case's own:
        // "made/nested/registry.db" checks made/nested, then made, while "registry.db" checks
        // nothing.
        for (fs::path made = store.parent_path(); made != folder; made = made.parent_path()) EXPECT_EQ(0700u, Mode(made)) << made;
    }
}

TEST_F(StoreFiles, AReaderOfTheEmptyRegistrySeesTheStoreAnotherProcessMakes) {
    const fs::path store = folder_ / "later" / "registry.db";
    const std::string failure = RunForked(
        {.store = store.string()},
        [](const std::function<void()>& pause) -> std::string {
            HKEY key = nullptr;
            if (LONG error = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPopulated, 0, KEY_READ, &key); error != ERROR_FILE_NOT_FOUND) {
                return "before the writer: opening the key gave " + std::to_string(error);
            }
            // The parent runs Populate while this call blocks, so the read below happens in the
            // same process that found no key above.
            pause();
            if (std::string f = ReadsValue("stored"); !f.empty()) return "after the writer: " + f;
            return {};
        },
        [&] { EXPECT_EQ(0, RunInChild("Populate", {{"QOR_REGISTRY", store.string()}})); });
    EXPECT_EQ("", failure);
}

TEST_F(StoreFiles, AStoreWhosePathIsAsLongAsTheSystemAllowsIsUsedAndALongerOneIsRefusedLeavingNothing) {
    // Folders of 200-byte names: the store's path past 512 bytes (where the database's own limit
    // lies), near the system's limit, and one past it.
    auto deepStore = [&](size_t length) {
        fs::path path = folder_ / "deep";
        const std::string file = "/registry.db";
        while (path.string().size() + 201 + file.size() < length) path /= std::string(200, 'f');
        // What is left after the 12 bytes of "/registry.db" and one slash. With a 30-byte start
        // and length 600, two long folders give 432 bytes, rest is 155, and 432 + 1 + 155 + 12 =
        // 600. The loop's condition keeps rest between 0 and 200, so it cannot wrap below zero.
        const size_t rest = length - path.string().size() - file.size() - 1;
        if (rest > 0) path /= std::string(rest, 'g');
        return path.string() + file;
    };
    constexpr size_t kSystemLongest = 4096 - 1 - 4;  // a byte for the terminator, "-wal" after it
    for (size_t length : {size_t{600}, kSystemLongest}) {
        SCOPED_TRACE(length);
        const std::string store = deepStore(length);
        ASSERT_EQ(length, store.size());
        EXPECT_EQ("", RunForked({.store = store}, [](const std::function<void()>&) { return WritesAndReadsBack(ERROR_SUCCESS); }));
        EXPECT_EQ(0, RunInChild("Populate", {{"QOR_REGISTRY", store}}));
        EXPECT_EQ(0, RunInChild("ReadPopulated", {{"QOR_REGISTRY", store}}));
        // The next length needs a fresh start, and the final check expects "deep" to be gone.
        fs::remove_all(folder_ / "deep");
    }

    // At 4092 bytes, "-wal" and the terminator would bring the path to 4097, one more than 4096.
    const std::string store = deepStore(kSystemLongest + 1);
    const std::string failure = RunForked({.store = store}, [&](const std::function<void()>&) -> std::string {
        if (std::string f = ReadsAnEmptyRegistry(); !f.empty()) return f;
        if (std::string f = WritesAndReadsBack(ERROR_FILENAME_EXCED_RANGE); !f.empty()) return f;
        const std::string expected = "the registry store " + store + " cannot be used: its full path is " +
                                     std::to_string(store.size()) + " bytes long, more than the system allows (4091)";
        // Asked inside the child, the process whose registry was given the refused path.
        return StoreProblem() == expected ? "" : "the store's problem reads \"" + StoreProblem() + "\"";
    });
    EXPECT_EQ("", failure);
    EXPECT_FALSE(fs::exists(folder_ / "deep")) << "the refused store left folders behind";
}

}  // namespace
