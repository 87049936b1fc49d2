// qorreg import given files no export makes: names and texts holding control characters, which
// the message shows escaped (a NUL, an escape or a line end in it would cut or alter the line),
// and files beyond the size import reads, refused before they are read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "qorreg_harness.h"

namespace {

using namespace qorregtest;

// Ends in a backslash, so a row writes an entry's key straight after it.
const std::string kPath = "HKEY_LOCAL_MACHINE\\Software\\QOR\\System Manager Service Registry 1.0\\";
constexpr char kKey[] = "5e000000-0000-4000-8000-000000000001";
// The values of an entry but for Profile, with a line end after the last, so that it can follow a
// key line or another value.
const std::string kValues =
    "\"ServiceObjectID\"=\"5e000000-0000-4000-8000-0000000000f1\"\r\n"
    "\"ServiceObjectTypeID\"=\"236b6b10-a096-11d0-88fe-00a024e8a766\"\r\n"
    "\"ModuleTypeID\"=\"07a17523-a626-11d0-b11f-0020af27a837\"\r\n"
    "\"ModuleLocation\"=\"m.so\"\r\n"
    "\"CharSetEncodingID\"=\"1000\"\r\n";

// UTF-8 text as the registry editor's UTF-16LE file, with its byte-order mark.
std::string Utf16File(const std::string& text) {
    // The byte-order mark, low byte first. Below, a byte of text becomes one 16-bit unit: 'A'
    // gives 41 00, a NUL 00 00. That holds for ASCII text; the C1 row, whose character is the two
    // bytes C2 85, is given as UTF-8.
    std::string bytes = "\xFF\xFE";
    for (const char c : text) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

std::string Version5(const std::string& body) { return "Windows Registry Editor Version 5.00\r\n\r\n" + body; }

struct Shown {
    const char* name;
    std::string bytes;    // the file
    std::string message;  // after "qorreg: {file}:"
};

std::vector<Shown> ShownCases() {
    // Built by length: a "\0" literal added to a string would end at its NUL and add nothing.
    const std::string nul(1, '\0');
    return {
        {"a NUL in an entry's key, UTF-16",
         Utf16File(Version5("[" + kPath + "5e000000-0000-4000-8000-0000" + nul + "00000001]\r\n" + kValues)),
         "3: \"5e000000-0000-4000-8000-0000<U+0000>00000001\" is not an entry's key: an entry is named by the 36-character GUID text of "
         "its key"},
        {"a NUL in an entry's key, UTF-8", Version5("[" + kPath + "5e000000" + nul + "]\r\n" + kValues),
         "3: \"5e000000<U+0000>\" is not an entry's key: an entry is named by the 36-character GUID text of its key"},
        {"an escape in a key outside the registries", Version5("[HKEY_LOCAL_MACHINE\\Software\\\x1B[2J]\r\n"),
         "3: [HKEY_LOCAL_MACHINE\\Software\\<U+001B>[2J] is not in a service registry (HKEY_LOCAL_MACHINE\\" + kManager +
             " or HKEY_LOCAL_MACHINE\\" + kObject + ")"},
        {"a NUL in a value's name", Utf16File(Version5("[" + kPath + kKey + "]\r\n\"Profile" + nul + "x\"=\"p\"\r\n" + kValues)),
         "4: \"Profile<U+0000>x\" is not one of an entry's values (ServiceObjectID, ServiceObjectTypeID, Profile, ModuleTypeID, "
         "ModuleLocation, CharSetEncodingID)"},
        {"a NUL in an identifier", Utf16File(Version5("[" + kPath + kKey + "]\r\n\"ServiceObjectID\"=\"5e" + nul + "\"\r\n")),
         "4: ServiceObjectID \"5e<U+0000>\" is not a GUID's text"},
        {"a bell and DEL in the encoding", Version5("[" + kPath + kKey + "]\r\n\"CharSetEncodingID\"=\"10\a0\x7F\"\r\n"),
         "4: CharSetEncodingID is \"10<U+0007>0<U+007F>\"; the system takes only 1000"},
        {"a C1 control in an unknown escape", Version5("[" + kPath + kKey + "]\r\n\"Profile\"=\"\\\xC2\x85\"\r\n"),
         "4: value \"Profile\": unknown escape \\<U+0085> (a text knows \\\\, \\\" and \\n)"},
    };
}

class ImportInput : public ::testing::Test {
protected:
    void SetUp() override { ClearRegistries(); }
    void TearDown() override {
        ClearRegistries();
        std::error_code ignored;
        // The overload with an error code does not throw when the file cannot be removed.
        std::filesystem::remove(file_, ignored);
    }
    ProgramRun Import(const std::string& bytes) {
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before qorreg opens it. Binary mode keeps them as given.
        std::ofstream(file_, std::ios::binary) << bytes;
        return Qorreg({"import", Name()});
    }
    // Must name the same file as file_: Import writes through file_ and hands this text to qorreg,
    // whose messages repeat it.
    std::string Name() const { return BuiltFile("qorreg-import-input.reg"); }
    std::filesystem::path file_ = qortest::ProgramFolder() / "qorreg-import-input.reg";
};

TEST_F(ImportInput, ControlCharactersOfTheFileAreShownEscapedInItsOneLine) {
    for (const Shown& row : ShownCases()) {
        SCOPED_TRACE(row.name);
        const ProgramRun run = Import(row.bytes);
        EXPECT_EQ(1, run.status);
        // Compares the whole of standard error, so a raw control character or a second line fails
        // the row.
        EXPECT_EQ("qorreg: " + Name() + ":" + row.message + "; nothing was imported\n", run.errors);
        EXPECT_TRUE(TakeSnapshot().empty());
    }
}

// A file that is the registry editor's text all through: a header, then comment lines to size.
std::string FileOfSize(size_t size) {
    std::string bytes = Version5("");
    // 101 bytes: "; ", 97 letters and \r\n. The loop stops while at least 4 bytes are still free,
    // the least a comment line takes.
    const std::string line = "; " + std::string(97, 'c') + "\r\n";
    while (bytes.size() + line.size() + 4 <= size) bytes += line;
    // Fills the rest exactly. For 16777216 bytes, the 40 of the header and 166110 lines leave 66,
    // so 62 letters here. A size below 44 would make the subtraction wrap.
    bytes += "; " + std::string(size - bytes.size() - 4, 'c') + "\r\n";
    return bytes;
}

TEST_F(ImportInput, AFileBeyond16MiBIsRefusedUnreadAndOneOfThatSizeIsRead) {
    constexpr size_t kLimit = 16u << 20;
    const std::string refused = "qorreg: cannot import " + Name() +
                                ": the file is larger than 16 MiB (16777216 bytes), the most import reads; no service registry's export "
                                "is that large; nothing was imported\n";
    struct Sized {
        size_t size;
        std::string errors;
        int status;
    };
    // The limit itself is still read and, holding comments alone, imports nothing with status 0;
    // one byte more is refused.
    const Sized rows[] = {
        {kLimit, "qorreg: imported nothing: " + Name() + " holds no entries\n", 0},
        {kLimit + 1, refused, 1},
        {100u << 20, refused, 1},
    };
    for (const Sized& row : rows) {
        SCOPED_TRACE(row.size);
        const std::string bytes = FileOfSize(row.size);
        ASSERT_EQ(row.size, bytes.size());
        const ProgramRun run = Import(bytes);
        EXPECT_EQ(row.status, run.status);
        EXPECT_EQ(row.errors, run.errors);
        EXPECT_TRUE(TakeSnapshot().empty());
    }
}

}  // namespace
