// qorreg sync stopped at each of its registry writes in turn, as a kill would stop it: entries
// published by hand are never touched, and the next sync makes the registries hold exactly what
// the files bring, whether the files are the new ones or the old ones again; the registries and
// the record are then what one whole sync makes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "sync_fixture.h"

namespace {

using namespace synctest;
using namespace qorregtest;

const Entry kSystemC{&kManager, "5e000000-0000-4000-8000-0000000000f1", "5e000000-0000-4000-8000-0000000001f1", kSystemType,
                     "/usr/lib/c/libc.so"};

// Sets a variable for the runs of one scope.
class Setting {
public:
    Setting(const char* name, const std::string& value) : name_(name) { setenv(name, value.c_str(), 1); }
    ~Setting() { unsetenv(name_); }
    Setting(const Setting&) = delete;
    Setting& operator=(const Setting&) = delete;

private:
    const char* name_;
};

class SyncStopped : public SyncTest {
protected:
    const Files before_{{"a.reg", RegText({kSystemA, kDocSpaceA})}, {"b.reg", RegText({kDocSpaceB})}};
    const Files after_{{"a.reg", RegText({kSystemAMoved})}, {"c.reg", RegText({kSystemC})}};

    // The registries as the old files left them, the entries published by hand among them.
    View Start() {
        SetUp();
        PublishByHand();
        Lay(packages_, before_);
        const ProgramRun run = Sync();
        EXPECT_EQ(0, run.status) << run.errors;
        return TakeView();
    }

    // The sync towards the new files, stopped at its write-th write: false when it finished
    // before that.
    bool StoppedAt(long write) {
        Lay(packages_, after_);
        ProgramRun run;
        {
            Setting preload("LD_PRELOAD", QOR_STOP_AT_WRITE_LIBRARY);
            Setting at("QOR_TEST_STOP_AT_WRITE", std::to_string(write));
            // The sanitizers' runtime then is not the first library of the program.
            const char* asan = std::getenv("ASAN_OPTIONS");
            Setting order("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0");
            run = Sync();
        }
        if (run.status == 0) return false;
        EXPECT_EQ(128 + SIGKILL, run.status) << run.errors;
        return true;
    }

    static void ExpectHandEntriesUntouched(const View& start, const View& now) {
        for (const auto& [path, text] : start) {
            if (path.find(kHandSystem.key) == std::string::npos && path.find(kHandDocSpace.key) == std::string::npos) continue;
            const auto found = now.find(path);
            EXPECT_TRUE(found != now.end() && found->second == text) << path;
        }
    }
};

TEST_F(SyncStopped, TheNextSyncFinishesItAndNothingElseIsTouched) {
    const View start = Start();
    Lay(packages_, after_);
    ASSERT_EQ(0, Sync().status);
    const View whole = TakeView();
    ASSERT_NE(start, whole);

    long write = 1;
    for (;; ++write) {
        SCOPED_TRACE("stopped at write " + std::to_string(write));
        // Towards the new files again.
        ASSERT_EQ(start, Start());
        if (!StoppedAt(write)) break;
        ExpectHandEntriesUntouched(start, TakeView());
        const ProgramRun finish = Sync();
        EXPECT_EQ(0, finish.status) << finish.errors;
        EXPECT_EQ(whole, TakeView());

        // Or back to the old ones: what the stopped sync wrote goes again.
        ASSERT_EQ(start, Start());
        ASSERT_TRUE(StoppedAt(write));
        Lay(packages_, before_);
        const ProgramRun back = Sync();
        EXPECT_EQ(0, back.status) << back.errors;
        EXPECT_EQ(start, TakeView());
    }
    // The sync made writes enough for the case to have stopped it in the middle of each step.
    EXPECT_GT(write, 10);
}

}  // namespace
