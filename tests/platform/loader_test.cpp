// Loading libraries by name and binding their exports: the same cases run against the real
// loader under Wine and against qor's POSIX layer.
#include <gtest/gtest.h>

#include <filesystem>

#include "module_fixtures.h"
#include "ole_text.h"
#include "qor/qor.h"

namespace {

namespace fs = std::filesystem;
using qortest::OleOf;
using qortest::OleString;

// Loads small fixture libraries by bare name, absolute path and relative path, looks up their
// exports and follows their load and unload counts. Tables of LoaderCase rows drive the name
// cases, with what labelling a failure and name being passed to the UTF-16 call. Each library that
// loads is freed again in its case, because the loader counts references across the whole process
// and a handle left open would keep the library loaded for later cases.
struct LoaderCase {
    const char* what;
    OleString name;
};

TEST(Loader, NullAndEmptyNamesLoadNothing) {
    EXPECT_EQ(nullptr, LoadLibraryW(nullptr));
    EXPECT_EQ(nullptr, LoadLibraryA(nullptr));
    const OLECHAR empty[] = {0};
    EXPECT_EQ(nullptr, LoadLibraryW(empty));
    EXPECT_EQ(nullptr, LoadLibraryA(""));
    EXPECT_EQ(FALSE, FreeLibrary(nullptr));
    EXPECT_EQ(nullptr, GetProcAddress(nullptr, QOR_GETSERVICEOBJECT_NAME));
}

TEST(Loader, FindsALibraryByBareNameAbsolutePathAndRelativePath) {
    const char* file = QOR_FIXTURE_SERVICE_FILE;
    const LoaderCase cases[] = {
        {"bare file name, beside the program", qortest::Ole(file)},
        {"absolute path", qortest::FixturePath(file)},
        {"relative path", OleOf(fs::path(".") / file)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HMODULE library = LoadLibraryW(c.name.c_str());
        // Stops the case at the first row that fails, since the lookup and the free below need a
        // real handle.
        ASSERT_NE(nullptr, library);
        EXPECT_NE(nullptr, GetProcAddress(library, QOR_GETSERVICEOBJECT_NAME));
        EXPECT_EQ(TRUE, FreeLibrary(library));
    }
    HMODULE narrow = LoadLibraryA(file);
    ASSERT_NE(nullptr, narrow);
    EXPECT_EQ(TRUE, FreeLibrary(narrow));
}

TEST(Loader, MissingFilesLoadNothing) {
    // The last row keeps the file name of a real fixture and only its folder is missing, so a
    // loader that fell back to the bare name would be caught.
    const LoaderCase cases[] = {
        {"bare name", qortest::Ole("qor-no-such-module.bin")},
        {"absolute path", qortest::FixturePath("qor-no-such-module.bin")},
        {"missing folder", OleOf(qortest::OutputFolder() / "qor-no-such-folder" / QOR_FIXTURE_SERVICE_FILE)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(nullptr, LoadLibraryW(c.name.c_str()));
    }
}

// Exports are found by their exact, undecorated names.
TEST(Loader, BindsExportsByExactName) {
    HMODULE service = LoadLibraryA(QOR_FIXTURE_SERVICE_FILE);
    HMODULE plain = LoadLibraryA(QOR_FIXTURE_NOEXPORT_FILE);
    ASSERT_NE(nullptr, service);
    ASSERT_NE(nullptr, plain);
    EXPECT_NE(nullptr, GetProcAddress(service, "QOR_GetServiceObject"));
    // The two fixtures export names that differ only in case, so a lookup that ignored case would
    // show up in both directions.
    EXPECT_EQ(nullptr, GetProcAddress(service, "qor_getserviceobject"));
    // The 32-bit stdcall decoration of the name: ten parameters of four bytes each make 40.
    EXPECT_EQ(nullptr, GetProcAddress(service, "_QOR_GetServiceObject@40"));
    EXPECT_EQ(nullptr, GetProcAddress(plain, "QOR_GetServiceObject"));
    EXPECT_NE(nullptr, GetProcAddress(plain, "qor_getserviceobject"));
    EXPECT_EQ(nullptr, GetProcAddress(plain, nullptr));
    // A library's own exports only: not those of the libraries it imports from.
    EXPECT_EQ(nullptr, GetProcAddress(plain, "QorFixtureNoteLoad"));
    EXPECT_EQ(nullptr, GetProcAddress(service, "QorFixtureCapture"));
    FreeLibrary(plain);
    FreeLibrary(service);
}

// The library's static objects live from its load to its unload: the last FreeLibrary unloads it.
TEST(Loader, TheLastFreeLibraryUnloads) {
    // Counts are compared with these starting values, not with zero, because other cases in the
    // same process load this fixture too.
    const int loads = QorFixtureLoads("noexport");
    const int unloads = QorFixtureUnloads("noexport");
    HMODULE first = LoadLibraryA(QOR_FIXTURE_NOEXPORT_FILE);
    // Reaches the same file by another spelling, so equal handles show that a library is known by
    // its file and not by the text it was asked for.
    HMODULE second = LoadLibraryW(qortest::FixturePath(QOR_FIXTURE_NOEXPORT_FILE).c_str());
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, second);  // one library, counted twice
    EXPECT_EQ(loads + 1, QorFixtureLoads("noexport"));
    EXPECT_EQ(TRUE, FreeLibrary(second));
    // The first handle still holds the library, so no unload may be counted yet.
    EXPECT_EQ(unloads, QorFixtureUnloads("noexport"));
    EXPECT_EQ(TRUE, FreeLibrary(first));
    EXPECT_EQ(unloads + 1, QorFixtureUnloads("noexport"));
}

// Names beyond ASCII, including a character outside the basic plane (a surrogate pair).
TEST(Loader, LoadsAFileNamedBeyondAscii) {
    const fs::path folder = fs::temp_directory_path() / fs::path(u"qor-loader-\u00e9\u4e2d");
    fs::create_directories(folder);
    const fs::path copy = folder / fs::path(u"m\u00f6dule-\U0001D11E.bin");
    // Overwriting lets the case run again when an interrupted run left its copy behind.
    fs::copy_file(qortest::OutputFolder() / QOR_FIXTURE_NOEXPORT_FILE, copy, fs::copy_options::overwrite_existing);

    HMODULE library = LoadLibraryW(OleOf(copy).c_str());
    EXPECT_NE(nullptr, library);
    EXPECT_NE(nullptr, GetProcAddress(library, "qor_getserviceobject"));
    if (library != nullptr) FreeLibrary(library);
    // Comes after FreeLibrary, since Windows does not delete the file of a library that is still
    // loaded.
    fs::remove_all(folder);
}

}  // namespace
