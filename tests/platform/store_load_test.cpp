// The POSIX store under load and faults: several processes publishing into one store file at
// once, and a publisher killed in the middle of its work.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "counting_allocator.h"
#include "counting_owner.h"
#include "guid_text.h"
#include "registry_fixture.h"
#include "service_registry.h"
#include "store_load_entries.h"

using namespace qor;

namespace {

using storeload::kRegistryPath;

// The numbers a publisher printed beside a key. They are all that ExpectEntries needs, since it
// recomputes every expected value from them with the storeload functions.
struct Published {
    unsigned publisher;
    unsigned index;
};
using Reports = std::map<std::string, Published>;  // by key text

// Looks for the helper in the directory of the running test: /build/t/load_test gives
// /build/t/qor_store_publisher, as the slash is kept by the + 1. readlink writes no terminator, so
// the string is built from the length it returns. When the link can't be read, the bare name is
// left, which execl takes relative to the working directory because it does not search PATH.
std::string PublisherProgram() {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "qor_store_publisher";
    std::string path(self, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/') + 1) + "qor_store_publisher";
}

// The defaults of -1 are what Start returns when the pipe or the fork fails, so callers test pid
// before using either member. On success the caller must close reports and pass pid to Wait.
struct Publisher {
    pid_t pid = -1;
    int reports = -1;  // read end of the report pipe
};

// Starts a publisher whose reports arrive on a pipe; its trace lines go nowhere.
Publisher Start(unsigned publisher, unsigned count) {
    int fds[2];
    // Close-on-exec drops the read ends the child inherits, this pipe's and those of publishers
    // started earlier, when the new program begins.
    if (pipe2(fds, O_CLOEXEC) != 0) return {};
    // The strings are made before the fork so that the child allocates nothing between fork and
    // exec.
    const std::string program = PublisherProgram();
    const std::string id = std::to_string(publisher);
    const std::string n = std::to_string(count);
    const pid_t pid = fork();
    if (pid == 0) {
        // Descriptor 3 carries the reports; dup2 leaves the copy open across exec.
        if (fds[1] == 3) {
            // Calling dup2 with 3 as both source and target would change nothing and leave
            // close-on-exec set, so here the flag is cleared directly.
            fcntl(3, F_SETFD, 0);
        } else {
            dup2(fds[1], 3);
        }
        const int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) dup2(devnull, STDOUT_FILENO);
        execl(program.c_str(), "qor_store_publisher", id.c_str(), n.c_str(), "3", static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit skips the exit handlers and stdio buffers copied from
        // the test process, and the 127 fails the caller's check of the exit status.
        _exit(127);
    }
    // While the parent kept this write end open, the pipe would never reach end of file and
    // ReadReports with until 0 would block forever.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return {};
    }
    return {pid, fds[0]};
}

// Reads report lines until at least `until` have come (0: until the publisher closes the pipe).
void ReadReports(int fd, Reports& reports, std::string& pending, size_t until = 0) {
    // Counts this call's lines only, not reports.size(): the map gathers several publishers, while
    // until is meant for the one being read.
    size_t seen = 0;
    char buffer[4096];
    for (;;) {
        // Tested between reads, so a chunk holding more lines than asked for is still taken in
        // whole and the map may get more than until.
        if (until != 0 && seen >= until) return;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        // A read can end in the middle of a line. The rest waits in pending, which belongs to the
        // caller so that a second call on the same pipe can complete it. A last line without a
        // newline is never counted.
        pending.append(buffer, static_cast<size_t>(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            std::istringstream line(pending.substr(0, end));
            pending.erase(0, end + 1);
            Published p{};
            std::string key;
            line >> p.publisher >> p.index >> key;
            EXPECT_TRUE(reports.emplace(key, p).second) << "key reported twice: " << key;
            ++seen;
        }
    }
}

// Reaps the child, retrying when a signal interrupts the wait, and returns the raw status for the
// WIFEXITED and WIFSIGNALED macros.
int Wait(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Returns SQLite's findings joined by newlines, which is the single row "ok" for a sound file.
// Failures to open or prepare come back as text too, so comparing with "ok" covers them all.
std::string IntegrityCheck(const char* file) {
    sqlite3* db = nullptr;
    std::string result;
    if (sqlite3_open_v2(file, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        result = std::string("cannot open: ") + sqlite3_errmsg(db);
        // SQLite usually hands out a handle even when opening fails, and it must be closed. The
        // message is copied first because it belongs to that handle.
        sqlite3_close(db);
        return result;
    }
    // Waits up to 10 seconds for a lock held by another connection instead of failing at once.
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            if (!result.empty()) result += "\n";
            result += reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
    } else {
        result = std::string("cannot check: ") + sqlite3_errmsg(db);
    }
    // Finalized before closing, since sqlite3_close refuses a connection with a live statement.
    // After a failed prepare the statement is null, and finalizing null does nothing.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return result;
}

class StoreLoad : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Outside ctest there is no store file of the test's own: make one.
        static const std::string file = "/tmp/qor-store-load-" + std::to_string(getpid()) + ".db";
        // The final 0 keeps a path already set. Publishers inherit the environment through execl
        // and so find the same store file.
        setenv("QOR_REGISTRY", file.c_str(), 0);
    }

    void SetUp() override {
        qortest::DeleteKeyTree(kRegistryPath);
    }
    void TearDown() override {
        qortest::DeleteKeyTree(kRegistryPath);
        // The registries a test creates are locals of its body or helpers, already destroyed here,
        // so a handle still open is a leak.
        EXPECT_EQ(0, qortest::PlatformOpenRegistryHandles());
    }

    // Every reported entry is there with all the values its publisher gave it.
    void ExpectEntries(const Reports& reports) {
        // Owner and allocator are declared before the registry that uses them, so they are
        // destroyed after it.
        qortest::CountingOwner owner;
        qortest::CountingAllocator allocator;
        CqorServiceRegistry registry(&owner, kRegistryPath, 1000, &allocator);
        for (const auto& [keyText, p] : reports) {
            GUID key{};
            ASSERT_EQ(S_OK, TextToGuidA(keyText.c_str(), &key)) << keyText;
            GUID id{}, type{}, moduleType{};
            OLECHAR* profile = nullptr;
            OLECHAR* location = nullptr;
            int32_t encoding = 0;
            ASSERT_EQ(S_OK, registry.GetServiceEntry(&key, &id, &type, &profile, &moduleType, &location, &encoding, nullptr))
                << keyText;
            EXPECT_TRUE(IsEqualGUID(storeload::ServiceId(p.publisher, p.index), id)) << keyText;
            EXPECT_TRUE(IsEqualGUID(QOR_SERVICE_TYPE_DOCSPACE, type)) << keyText;
            EXPECT_TRUE(IsEqualGUID(QOR_MODULE_TYPE_LIBRARY, moduleType)) << keyText;
            EXPECT_EQ(1000, encoding) << keyText;
            // A null string is replaced by a marker, as comparing a basic_string with a null
            // pointer is undefined; the mismatch then shows as an ordinary failure.
            EXPECT_EQ(storeload::Profile(p.publisher, p.index), profile ? profile : OLESTR("(none)")) << keyText;
            EXPECT_EQ(storeload::Location(p.publisher, p.index), location ? location : OLESTR("(none)")) << keyText;
            QOR_FREE_STRING(&allocator, profile);
            QOR_FREE_STRING(&allocator, location);
        }
        EXPECT_EQ(0, allocator.LiveBlocks());
    }

    // A scan reads every subkey of the store; returns how many it read.
    size_t ScanAll() {
        qortest::CountingOwner owner;
        qortest::CountingAllocator allocator;
        CqorServiceRegistry registry(&owner, kRegistryPath, 1000, &allocator);
        ServiceRegistryCursor cursor;
        size_t read = 0;
        for (;;) {
            ServiceEntryProperties props;
            const HRESULT hr = registry.ReadNextEntry(&cursor, props);
            if (hr == QORRC_AT_ENUM_END) return read;
            EXPECT_EQ(S_OK, hr) << "at " << cursor.index - 1;
            // Stops at the first failed read so that a lasting error can't loop forever; the short
            // count then reaches the caller.
            if (hr != S_OK) return read;
            ++read;
        }
    }

    const char* StoreFile() const { return std::getenv("QOR_REGISTRY"); }
};

TEST_F(StoreLoad, ConcurrentPublishersEachLandEveryEntryExactlyOnce) {
    constexpr unsigned kPublishers = 8;
    constexpr unsigned kEntries = 100;
    std::vector<Publisher> publishers;
    // All publishers start before any pipe is read, so their work overlaps. One whose pipe fills
    // up waits until its turn to be read.
    for (unsigned p = 0; p < kPublishers; ++p) {
        publishers.push_back(Start(p, kEntries));
        ASSERT_GT(publishers.back().pid, 0);
    }
    Reports reports;
    for (const Publisher& publisher : publishers) {
        std::string pending;
        ReadReports(publisher.reports, reports, pending);
        close(publisher.reports);
        const int status = Wait(publisher.pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    // 8 publishers with 100 entries each make 800 distinct keys; a repeated key would not enlarge
    // the map.
    ASSERT_EQ(kPublishers * kEntries, reports.size());

    const std::vector<std::string> names = qortest::SubkeyNames(kRegistryPath);
    const std::set<std::string> unique(names.begin(), names.end());
    EXPECT_EQ(names.size(), unique.size());
    std::set<std::string> reported;
    for (const auto& entry : reports) reported.insert(entry.first);
    // Compares both ways: a reported key absent from the store fails, and so does a stored key
    // nobody reported.
    EXPECT_EQ(reported, unique);
    EXPECT_EQ(reports.size(), ScanAll());
    ExpectEntries(reports);
    EXPECT_EQ("ok", IntegrityCheck(StoreFile()));
}

TEST_F(StoreLoad, APublisherKilledMidwayLeavesItsPublishedEntriesIntact) {
    Reports reports;
    // Kill at different points: right after a report, and a little way into the next publish.
    const struct {
        size_t after;
        useconds_t delay;
    } rounds[] = {{7, 0}, {23, 300}, {40, 700}, {61, 1100}, {113, 1500}};
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.after);
        // Publisher numbers 107, 123, 140, 161 and 213 keep the rounds' values apart. The count of
        // a million keeps each one busy until the kill.
        const Publisher publisher = Start(100 + static_cast<unsigned>(round.after), 1000000);
        ASSERT_GT(publisher.pid, 0);
        std::string pending;
        ReadReports(publisher.reports, reports, pending, round.after);
        usleep(round.delay);
        ASSERT_EQ(0, kill(publisher.pid, SIGKILL));
        const int status = Wait(publisher.pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
        // Bytes already in the pipe outlive their writer. With the process reaped, its write end
        // is closed, so this call drains them and ends.
        ReadReports(publisher.reports, reports, pending);  // what it reported before it died
        close(publisher.reports);
    }

    // The store opens and reads: every subkey scans, every reported entry is whole. The entry
    // being written at each kill may be there, partly; nothing else is.
    EXPECT_EQ("ok", IntegrityCheck(StoreFile()));
    const size_t scanned = ScanAll();
    EXPECT_GE(scanned, reports.size());
    // An entry is reported only after it is published, so each of the 5 kills can leave at most
    // one unreported: N reports allow N to N + 5 subkeys.
    EXPECT_LE(scanned, reports.size() + std::size(rounds));
    ExpectEntries(reports);

    // And it takes new entries.
    qortest::CountingOwner owner;
    qortest::CountingAllocator allocator;
    CqorServiceRegistry registry(&owner, kRegistryPath, 1000, &allocator);
    GUID key{};
    EXPECT_EQ(S_OK, registry.PublishServiceEntry(nullptr, &QOR_SERVICE_TYPE_SYSTEM, nullptr, &QOR_MODULE_TYPE_LIBRARY,
                                                 OLESTR("after.so"), 1000, &key));
}

}  // namespace
