// What the POSIX loader decides on its own: how UTF-16 names become file names, what makes a
// name a path, and where a bare file name is looked for. This program is built into a folder of
// its own, beside a copy of a fixture (libqorfixture_beside.so) and a file that is no library
// but carries the name of a system one (libm.so.6).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "module_fixtures.h"
#include "qor/qor.h"

namespace {

namespace fs = std::filesystem;

struct NameCase {
    const char* what;
    std::string name;
    bool loads;
};

void ExpectLoads(const NameCase& c, HMODULE library) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.loads, library != nullptr);
    if (library != nullptr) FreeLibrary(library);
}

// A scratch folder holding copies of a fixture under the names a case needs.
class ScratchFolder {
public:
    ScratchFolder() : path_(fs::temp_directory_path() / ("qor-loader-" + std::to_string(::getpid()))) {
        fs::create_directories(path_);
    }
    ~ScratchFolder() { fs::remove_all(path_); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string Copy(const fs::path& relative) const {
        const fs::path target = path_ / relative;
        fs::create_directories(target.parent_path());
        fs::copy_file(Fixture(), target, fs::copy_options::overwrite_existing);
        return target.string();
    }
    std::string Path(const std::string& relative) const { return (path_ / relative).string(); }

private:
    static fs::path Fixture() { return fs::read_symlink("/proc/self/exe").parent_path() / "libqorfixture_beside.so"; }
    fs::path path_;
};

TEST(PosixLoader, BareNamesLookBesideTheProgramFirstThenInTheSystemSearch) {
    const NameCase cases[] = {
        // Only beside the program: the system search would not find it.
        {"fixture beside the program", "libqorfixture_beside.so", true},
        // Found beside the program, so that file is the one meant; it is no library.
        {"non-library beside the program shadows the system one", "libm.so.6", false},
        {"system library", "libc.so.6", true},
        {"nowhere", "libqor-no-such-library.so", false},
    };
    for (const auto& c : cases) ExpectLoads(c, LoadLibraryA(c.name.c_str()));
}

TEST(PosixLoader, OnlyASlashMakesAPathAndABackslashIsAFileNameCharacter) {
    ScratchFolder scratch;
    scratch.Copy("sub/lib.bin");
    scratch.Copy("we\\ird.bin");
    const NameCase cases[] = {
        {"path with slashes", scratch.Path("sub/lib.bin"), true},
        {"backslash separates nothing", scratch.Path("sub\\lib.bin"), false},
        {"backslash within a file name", scratch.Path("we\\ird.bin"), true},
        {"relative path that is not there", "sub/lib.bin", false},
    };
    for (const auto& c : cases) ExpectLoads(c, LoadLibraryA(c.name.c_str()));
}

TEST(PosixLoader, UnpairedSurrogatesFailTheLoadRatherThanBeingReplaced) {
    ScratchFolder scratch;
    // What a lenient conversion would produce for each name below.
    scratch.Copy(fs::path(u"x\uFFFD.bin"));
    scratch.Copy(fs::path(u"x\uFFFD\uFFFD.bin"));
    scratch.Copy(fs::path(u"x.bin\uFFFD"));
    const std::u16string folder = fs::path(scratch.Path("")).u16string();
    const std::u16string names[] = {
        folder + u"x\xD834.bin",         // high surrogate without its low half
        folder + u"x\xDD1E.bin",         // low surrogate alone
        folder + u"x\xDD1E\xD834.bin",   // the two halves in the wrong order
        folder + u"x.bin\xD834",         // high surrogate at the very end
    };
    for (const auto& name : names) EXPECT_EQ(nullptr, LoadLibraryW(name.c_str()));
    const std::u16string paired = folder + u"x\U0001D11E.bin";
    scratch.Copy(fs::path(u"x\U0001D11E.bin"));
    HMODULE library = LoadLibraryW(paired.c_str());
    EXPECT_NE(nullptr, library);
    if (library != nullptr) FreeLibrary(library);
}

TEST(PosixLoader, ExportOrdinalsAreRefused) {
    HMODULE library = LoadLibraryA("libqorfixture_beside.so");
    ASSERT_NE(nullptr, library);
    EXPECT_EQ(nullptr, GetProcAddress(library, reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(1))));
    FreeLibrary(library);
}

}  // namespace
