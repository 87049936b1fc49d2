// The pieces of qorreg that decide what text means: identifiers as arguments, UTF-8 and
// Windows-1252 against UTF-16, and the registry editor's file format, each against what the
// platform or the format's own writer does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guid.h"
#include "import_plan.h"
#include "layout.h"
#include "reg_file.h"
#include "text.h"

namespace {

using namespace qorreg;

// UTF-16 from a compiler's literal, whatever OLECHAR is.
Utf16 U(const char16_t* text) {
    // Each UTF-16 unit becomes one OLECHAR of the same value, so a character beyond the basic
    // plane stays two units even where OLECHAR is wider than 16 bits. The text ends at its first
    // zero.
    const std::u16string units(text);
    return Utf16(units.begin(), units.end());
}

// ---- text for display ------------------------------------------------------------------------------
// Identifiers as text, UTF-8 against UTF-16 and ASCII folding are the kit's own, tested with it
// (text_contract_test.cpp).

TEST(Utf8Text, AnUnpairedSurrogateHasNoUtf8Form) {
    // The strict conversion refuses the whole text for one bad unit: a high surrogate followed by
    // a letter, or a low one alone.
    std::string out;
    EXPECT_FALSE(Utf16ToUtf8(Utf16{static_cast<OLECHAR>(0xD83D), 'a'}, out));
    EXPECT_FALSE(Utf16ToUtf8(Utf16{static_cast<OLECHAR>(0xDE00)}, out));
    // For display only the bad unit is replaced, by U+FFFD (EF BF BD), and the letter after it
    // survives. The literal is split because 'a' is a hexadecimal digit and would otherwise be
    // read as part of the escape \xBD.
    EXPECT_EQ("\xEF\xBF\xBD" "a", DisplayText(Utf16{static_cast<OLECHAR>(0xD83D), 'a'}));
}

// A message must stay on one line and leave the terminal alone, so control characters appear as
// their code points, those from U+0080 up included (U+0085 here). Printable text beyond ASCII,
// such as U+00E9, passes through as UTF-8.
TEST(MessageText, ShowsControlCharactersAndUnpairedSurrogatesOnOneLine) {
    EXPECT_EQ("a<U+000A>b<U+001B>c<U+0085>d\xEF\xBF\xBD" "e\xC3\xA9",
              MessageText(Utf16{'a', '\n', 'b', 0x1B, 'c', 0x85, 'd', static_cast<OLECHAR>(0xDC00), 'e', 0xE9}));
    // A proper pair is one character: 0x10000 + (0x3D << 10) + 0x200 = U+1F600, four bytes in
    // UTF-8.
    EXPECT_EQ("\xF0\x9F\x98\x80", MessageText(Utf16{static_cast<OLECHAR>(0xD83D), static_cast<OLECHAR>(0xDE00)}));
}

// Only part of the high range maps by value: E9 and FF are U+00E9 and U+00FF, but 80 is U+20AC and
// 82 is U+201A. A plain cast from byte to unit would therefore be wrong between 80 and 9F.
TEST(Cp1252Text, MapsTheHighBytesAsTheCodePageDoes) {
    EXPECT_EQ(U(u"\u20AC\u201Acaf\u00E9\u00FF"), Cp1252ToUtf16("\x80\x82" "caf\xE9\xFF"));
    // The five unassigned bytes stand for the control characters of their own value.
    EXPECT_EQ(U(u"\u0081\u008D\u008F\u0090\u009D"), Cp1252ToUtf16("\x81\x8D\x8F\x90\x9D"));
    std::string narrow;
    ASSERT_TRUE(Utf16ToCp1252(U(u"\u20AC caf\u00E9 \u0178"), narrow));
    EXPECT_EQ("\x80 caf\xE9 \x9F", narrow);
    // A character without a byte makes the conversion fail; no question mark or look-alike is put
    // in its place, so an export cannot lose text silently.
    EXPECT_FALSE(Utf16ToCp1252(U(u"\u2211"), narrow));
    EXPECT_FALSE(Utf16ToCp1252(U(u"\u0080"), narrow));  // byte 0x80 is the euro sign
}

// ---- what the system reads back ------------------------------------------------------------------

TEST(TextLimits, TheSystemReadsBack248UnitsAndASurrogatePairCountsTwo) {
    // An empty result means no problem. The limit itself is allowed: 248 units pass and 249 do
    // not.
    EXPECT_EQ("", TextProblem(Utf16(248, 'a'), "--profile"));
    EXPECT_EQ("--profile is 249 UTF-16 units long; the system reads back at most 248", TextProblem(Utf16(249, 'a'), "--profile"));
    // 247 letters and one emoji are 248 characters but 249 units, so counting characters would let
    // this through.
    EXPECT_NE("", TextProblem(Utf16(247, 'a') + U(u"\U0001F600"), "--profile"));
    // Of the control characters tried here, a carriage return is refused while a line feed and a
    // tab are accepted.
    EXPECT_NE("", TextProblem(Widen("a\rb"), "--profile"));
    EXPECT_EQ("", TextProblem(Widen("a\nb\tc"), "--profile"));
}

// ---- the registry editor's format ----------------------------------------------------------------

std::string Utf16File(const Utf16& text) {
    // Builds the expected bytes independently of the writer under test: the mark FF FE, then each
    // unit low byte first, so U+2211 becomes 11 22. Working on values and not on memory makes the
    // result the same for any byte order and any width of OLECHAR.
    std::string bytes = "\xFF\xFE";
    for (const OLECHAR c : text) {
        bytes += static_cast<char>(static_cast<uint16_t>(c) & 0xFF);
        bytes += static_cast<char>(static_cast<uint16_t>(c) >> 8);
    }
    return bytes;
}

// What the platform's registry editor (regedit /E, under Wine) writes for a key with one subkey
// whose text value holds a backslash, quotes, a Latin letter, a mathematical sign and a
// character beyond the basic plane.
const char16_t kEditorExport[] =
    u"Windows Registry Editor Version 5.00\r\n"
    u"\r\n"
    u"[HKEY_LOCAL_MACHINE\\Software\\QOR\\T]\r\n"
    u"\r\n"
    u"[HKEY_LOCAL_MACHINE\\Software\\QOR\\T\\k1]\r\n"
    u"\"A\"=\"back\\\\slash \\\"q\\\" caf\u00E9 \u2211 \U0001F600\"\r\n"
    u"\r\n";

TEST(RegFiles, AreWrittenByteForByteAsTheRegistryEditorWritesThem) {
    RegFile file;
    // A key without values still gets its section line and a blank line after it. The 0 is the
    // line number, which means something only in a parsed file.
    file.keys.push_back({U(u"HKEY_LOCAL_MACHINE\\Software\\QOR\\T"), 0, {}});
    file.keys.push_back({U(u"HKEY_LOCAL_MACHINE\\Software\\QOR\\T\\k1"), 0, {{Widen("A"), U(u"back\\slash \"q\" caf\u00E9 \u2211 \U0001F600"), 0}}});
    std::string bytes, problem;
    ASSERT_TRUE(FormatRegFile(file, bytes, problem)) << problem;
    EXPECT_EQ(Utf16File(U(kEditorExport)), bytes);

    RegFile parsed;
    const auto error = ParseRegFile(bytes, parsed);
    // The streamed text is evaluated only when the assertion fails, so error is not dereferenced
    // when there is none.
    ASSERT_FALSE(error) << error->line << ": " << error->message;
    ASSERT_EQ(2u, parsed.keys.size());
    ASSERT_EQ(1u, parsed.keys[1].values.size());
    EXPECT_EQ(file.keys[1].values[0].text, parsed.keys[1].values[0].text);
    // Lines count from 1 and include blank ones: header 1, blank 2, first key 3, blank 4, second
    // key 5, its value 6. Errors from ParseRegFile and PlanImport point at these numbers.
    EXPECT_EQ(5, parsed.keys[1].line);
    EXPECT_EQ(6, parsed.keys[1].values[0].line);
}

TEST(RegFiles, InTheOlderFormatAreWindows1252AndRefuseWhatItLacks) {
    RegFile file;
    file.format = RegFormat::Regedit4;
    file.keys.push_back({Widen("HKEY_LOCAL_MACHINE\\K"), 0, {{Widen("A"), U(u"caf\u00E9 \u20AC"), 0}}});
    std::string bytes, problem;
    ASSERT_TRUE(FormatRegFile(file, bytes, problem)) << problem;
    EXPECT_EQ("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"A\"=\"caf\xE9 \x80\"\r\n\r\n", bytes);
    RegFile parsed;
    ASSERT_FALSE(ParseRegFile(bytes, parsed));
    // The caller does not say which format it passes; the parser finds it from the header line and
    // records it.
    EXPECT_EQ(RegFormat::Regedit4, parsed.format);
    EXPECT_EQ(file.keys[0].values[0].text, parsed.keys[0].values[0].text);

    file.keys[0].values[0].text = U(u"\u2211");
    // The same text formats well in the newer format, as the test above shows. Here the whole file
    // is refused and the problem names the encoding.
    EXPECT_FALSE(FormatRegFile(file, bytes, problem));
    EXPECT_NE(std::string::npos, problem.find("Windows-1252")) << problem;
}

// One input for ParseRegFile with its header included. The message is compared in full, so a
// change of wording in the parser has to be made here as well.
struct ParseRow {
    const char* name;
    std::string text;  // UTF-8 (or Windows-1252 after REGEDIT4)
    int errorLine;     // 0: parses
    const char* message;
};

// The second row must stay second: a test below picks it by index to look at what the escapes
// turned into. New rows belong at the end. In the last row E9 would open a three-byte UTF-8
// sequence, but a quote follows it; after a REGEDIT4 header the same byte is simply U+00E9.
const ParseRow kParseRows[] = {
    {"line ends of every kind, comments and blank lines",
     "REGEDIT4\r\r\n; comment\n# comment\r  [HKEY_LOCAL_MACHINE\\K]\n\t\"A\" = \"x\"  \n", 0, ""},
    {"escapes of text", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n\"A\\\"b\"=\"c:\\\\d \\\"e\\\"\\nf\"\n", 0, ""},
    {"no header", "[HKEY_LOCAL_MACHINE\\K]\n", 1,
     "not a registry file: the first line is \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\""},
    {"an unclosed key", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\K\n", 3, "a key's line ends with ']'"},
    {"a key deleted", "REGEDIT4\n[-HKEY_LOCAL_MACHINE\\K]\n", 2, "[-...] deletes a key; an import only adds entries"},
    {"a value before any key", "REGEDIT4\n\"A\"=\"x\"\n", 2, "a value before the first key"},
    {"an unclosed text", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n\"A\"=\"x\n", 3, "value \"A\": a quoted text is not closed"},
    {"an unknown escape", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n\"A\"=\"a\\tb\"\n", 3,
     "value \"A\": unknown escape \\t (a text knows \\\\, \\\" and \\n)"},
    {"text after the closing quote", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n\"A\"=\"x\" y\n", 3, "value \"A\": text follows the closing quote"},
    {"no equals sign", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n\"A\" \"x\"\n", 3, "a value name is followed by '='"},
    {"a number", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n\"A\"=dword:00000001\n", 3,
     "value \"A\" is dword data; a service registry's values are text (REG_SZ, \"...\")"},
    {"expandable text", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n\"A\"=hex(2):25,00,00,00\n", 3,
     "value \"A\" is hex(2) data; a service registry's values are text (REG_SZ, \"...\")"},
    {"several texts", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n\n\"A\"=hex(7):61,00,00,00,00,00\n", 4,
     "value \"A\" is hex(7) data; a service registry's values are text (REG_SZ, \"...\")"},
    {"a value deleted", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n\"A\"=-\n", 3, "value \"A\" is deleted (=-); an import only adds entries"},
    {"the default value", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n@=\"x\"\n", 3, "the default value (@) is not part of a service registry entry"},
    {"a stray line", "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\K]\nA=B\n", 3,
     "neither a key ([...]), a value (\"name\"=...) nor a comment (;)"},
    {"UTF-8 that is not", "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\K]\n\"A\"=\"caf\xE9\"\n", 3,
     "the text is not UTF-8 (a \"Windows Registry Editor Version 5.00\" file without a byte-order mark is read as UTF-8)"},
};

TEST(RegFiles, ARefusedLineIsNamedWithWhatIsWrongThere) {
    for (const ParseRow& row : kParseRows) {
        SCOPED_TRACE(row.name);
        RegFile file;
        const auto error = ParseRegFile(row.text, file);
        // For a row that parses, only the absence of an error is checked here, not what was read.
        if (row.errorLine == 0) {
            EXPECT_FALSE(error) << error->line << ": " << error->message;
            continue;
        }
        // An ASSERT leaves the whole test, so the rows after a missing error are not tried in that
        // run; a mere wrong line or message lets the loop go on.
        ASSERT_TRUE(error);
        EXPECT_EQ(row.errorLine, error->line);
        EXPECT_EQ(row.message, error->message);
    }
}

TEST(RegFiles, EscapesAndLayoutOfParsedTextAreTheFilesOwn) {
    RegFile file;
    // In the file the text reads c:\\d \"e\"\nf. Each backslash pair gives one backslash, \" gives
    // a quote and \n a real line feed, so the parsed text holds two lines. A value's name is
    // unescaped by the same rules: A\"b becomes A"b.
    ASSERT_FALSE(ParseRegFile(kParseRows[1].text, file));
    ASSERT_EQ(1u, file.keys.size());
    EXPECT_EQ(Widen("HKEY_LOCAL_MACHINE\\K"), file.keys[0].path);
    ASSERT_EQ(1u, file.keys[0].values.size());
    EXPECT_EQ(Widen("A\"b"), file.keys[0].values[0].name);
    EXPECT_EQ(Widen("c:\\d \"e\"\nf"), file.keys[0].values[0].text);
}

// ---- a file mapped onto the service registries -------------------------------------------------

const std::string kEntryKey = "[HKEY_LOCAL_MACHINE\\Software\\QOR\\System Manager Service Registry 1.0\\5e000000-0000-4000-8000-000000000001]\n";
const std::string kWholeEntry =
    "\"ServiceObjectID\"=\"07a17521-a626-11d0-b11f-0020af27a837\"\n"
    "\"ServiceObjectTypeID\"=\"236b6b10-a096-11d0-88fe-00a024e8a766\"\n"
    "\"ModuleTypeID\"=\"07a17523-a626-11d0-b11f-0020af27a837\"\n"
    "\"ModuleLocation\"=\"libqorsample.so\"\n"
    "\"CharSetEncodingID\"=\"1000\"\n";

struct PlanRow {
    const char* name;
    std::string body;  // after the header line
    int errorLine;     // 0: planned
    const char* message;
};

const PlanRow kPlanRows[] = {
    {"an entry and the keys above it",
     "[HKEY_LOCAL_MACHINE\\Software]\n[HKEY_LOCAL_MACHINE\\Software\\QOR\\System Manager Service Registry 1.0]\n" + kEntryKey + kWholeEntry,
     0, ""},
    {"a key outside the registries", "[HKEY_LOCAL_MACHINE\\Software\\Other]\n", 2,
     "[HKEY_LOCAL_MACHINE\\Software\\Other] is not in a service registry (HKEY_LOCAL_MACHINE\\Software\\QOR\\System Manager Service "
     "Registry 1.0 or HKEY_LOCAL_MACHINE\\Software\\QOR\\System Object Service Registry 1.0)"},
    {"another root key", "[HKEY_CURRENT_USER\\Software\\QOR\\System Manager Service Registry 1.0]\n", 2,
     "[HKEY_CURRENT_USER\\Software\\QOR\\System Manager Service Registry 1.0] is not in a service registry "
     "(HKEY_LOCAL_MACHINE\\Software\\QOR\\System Manager Service Registry 1.0 or HKEY_LOCAL_MACHINE\\Software\\QOR\\System Object "
     "Service Registry 1.0)"},
    {"a value of the registry key itself", "[HKEY_LOCAL_MACHINE\\Software\\QOR\\System Manager Service Registry 1.0]\n\"X\"=\"y\"\n", 3,
     "values belong to entries, not to [HKEY_LOCAL_MACHINE\\Software\\QOR\\System Manager Service Registry 1.0]"},
    {"a braced entry name",
     "[HKEY_LOCAL_MACHINE\\Software\\QOR\\System Manager Service Registry 1.0\\{5e000000-0000-4000-8000-000000000001}]\n" + kWholeEntry, 2,
     "\"{5e000000-0000-4000-8000-000000000001}\" is not an entry's key: an entry is named by the 36-character GUID text of its key"},
    {"a key below an entry", "[HKEY_LOCAL_MACHINE\\Software\\QOR\\System Manager Service Registry 1.0\\5e000000-0000-4000-8000-000000000001\\x]\n",
     2, "[HKEY_LOCAL_MACHINE\\Software\\QOR\\System Manager Service Registry 1.0\\5e000000-0000-4000-8000-000000000001\\x] is not in a "
        "service registry (HKEY_LOCAL_MACHINE\\Software\\QOR\\System Manager Service Registry 1.0 or HKEY_LOCAL_MACHINE\\Software\\QOR\\System "
        "Object Service Registry 1.0)"},
    {"an unknown value", kEntryKey + kWholeEntry + "\"Colour\"=\"blue\"\n", 8,
     "\"Colour\" is not one of an entry's values (ServiceObjectID, ServiceObjectTypeID, Profile, ModuleTypeID, ModuleLocation, "
     "CharSetEncodingID)"},
    {"a value twice", kEntryKey + kWholeEntry + "\"ModuleLocation\"=\"other.so\"\n", 8, "ModuleLocation is given twice"},
    {"a partly written entry", kEntryKey + "\"ServiceObjectID\"=\"07a17521-a626-11d0-b11f-0020af27a837\"\n", 2,
     "entry 5e000000-0000-4000-8000-000000000001 has no ServiceObjectTypeID"},
    {"an identifier that is none", kEntryKey + "\"ServiceObjectID\"=\"07a17521\"\n", 3, "ServiceObjectID \"07a17521\" is not a GUID's text"},
    {"another encoding", kEntryKey + "\"CharSetEncodingID\"=\"1252\"\n", 3, "CharSetEncodingID is \"1252\"; the system takes only 1000"},
    {"another module type", kEntryKey + "\"ModuleTypeID\"=\"236b6b10-a096-11d0-88fe-00a024e8a766\"\n", 3,
     "ModuleTypeID is not 07a17523-a626-11d0-b11f-0020af27a837, the type of every service module"},
    {"a profile the system cannot read back", kEntryKey + "\"Profile\"=\"" + std::string(249, 'p') + "\"\n", 3,
     "Profile is 249 UTF-16 units long; the system reads back at most 248"},
    {"an empty module location", kEntryKey + "\"ModuleLocation\"=\"\"\n", 3, "ModuleLocation is empty: it names the service module"},
    {"one entry twice", kEntryKey + kWholeEntry + kEntryKey + kWholeEntry, 8,
     "entry 5e000000-0000-4000-8000-000000000001 is given twice (first on line 2)"},
    {"one service twice",
     kEntryKey + kWholeEntry +
         "[HKEY_LOCAL_MACHINE\\Software\\QOR\\System Manager Service Registry 1.0\\5e000000-0000-4000-8000-000000000002]\n" + kWholeEntry,
     8, "entry 5e000000-0000-4000-8000-000000000002 is the system 07a17521-a626-11d0-b11f-0020af27a837 again (as entry "
        "5e000000-0000-4000-8000-000000000001 on line 2)"},
};

TEST(ImportPlans, TakeOnlyTheServiceRegistriesLayout) {
    for (const PlanRow& row : kPlanRows) {
        SCOPED_TRACE(row.name);
        RegFile file;
        // The parse has to succeed in every row, so a refusal further down can come only from
        // PlanImport.
        ASSERT_FALSE(ParseRegFile("REGEDIT4\n" + row.body, file));
        std::vector<ImportRegistry> plan;
        const auto error = PlanImport(file, plan);
        if (row.errorLine == 0) {
            ASSERT_FALSE(error) << error->line << ": " << error->message;
            // The keys above the entry are accepted but add nothing: the plan holds one registry
            // with one entry, though the file names three keys.
            ASSERT_EQ(1u, plan.size());
            EXPECT_STREQ(QOR_SYSTEM_MANAGER_REGISTRY_KEY, plan[0].path);
            ASSERT_EQ(1u, plan[0].entries.size());
            EXPECT_EQ(Widen("libqorsample.so"), plan[0].entries[0].values[kModuleLocation]);
            // A value that is not in the file stays unset in the plan, which is different from an
            // empty text.
            EXPECT_FALSE(plan[0].entries[0].values[kProfile]);
            continue;
        }
        ASSERT_TRUE(error);
        EXPECT_EQ(row.errorLine, error->line);
        EXPECT_EQ(row.message, error->message);
    }
}

}  // namespace
