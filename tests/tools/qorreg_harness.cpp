/*
 * Runs qorreg as a child process and checks its work from outside, by reading and writing the
 * registries directly in the test process. Tests start from ClearRegistries, set up entries with
 * Publish, PutEntry or a file from SystemsFile, run a command, and compare what is left through
 * TakeSnapshot or SystemsPresent. SystemKey ties the last two steps together: the generated file
 * and the count use the same keys, so both must be given the same number of entries.
 */
#include "qorreg_harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "import_record.h"
#include "qor/registry.h"
#include "registry_tree.h"

namespace qorregtest {

namespace {

// Adds nothing for a registry without its key path, so an empty snapshot means neither path
// exists. A path without subkeys still adds one item, which lets a comparison notice that it was
// created.
void SnapshotOf(const std::string& registry, Snapshot& out) {
    if (!qortest::KeyExists(registry)) return;
    out[registry] = "(key path)";
    for (const std::string& name : qortest::SubkeyNames(registry)) {
        const std::string entry = registry + "\\" + name;
        out[entry] = "(subkey)";
        for (const qor::EntryValueName& value : qor::kEntryValueNames) {
            // An absent value adds no item, so it differs from an empty one. The type goes before
            // the bytes: a REG_SZ value starts with "1:".
            if (const auto raw = qortest::GetRawValue(entry, Ascii(value.narrow))) {
                out[entry + "\\" + value.narrow] = std::to_string(raw->type) + ":" + raw->bytes;
            }
        }
    }
}

}  // namespace

ProgramRun Qorreg(const std::vector<std::string>& args) {
    return qortest::RunProgram(qortest::ProgramFolder() / QOR_REG_FILE, args, qortest::StdoutTo::Pipe,
                               qortest::StderrTo::Capture);
}

// Copies the UTF-8 bytes of the path one by one, since u8string yields char8_t text that does not
// convert to std::string by itself.
std::string BuiltFile(const char* name) {
    const std::u8string path = (qortest::ProgramFolder() / name).u8string();
    return std::string(path.begin(), path.end());
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void ClearRegistries() {
    // Has to succeed on a registry that is already gone too, as fixtures clear both before and
    // after a test.
    ASSERT_EQ(ERROR_SUCCESS, qortest::DeleteRegistryTree(HKEY_LOCAL_MACHINE, kManager.c_str()));
    ASSERT_EQ(ERROR_SUCCESS, qortest::DeleteRegistryTree(HKEY_LOCAL_MACHINE, kObject.c_str()));
    // An import record a test left would be taken for an unfinished import by the next run.
    std::string problem;
    ASSERT_TRUE(qorreg::RemoveRecord(problem)) << problem;
}

Snapshot TakeSnapshot() {
    Snapshot snapshot;
    SnapshotOf(kManager, snapshot);
    SnapshotOf(kObject, snapshot);
    return snapshot;
}

// Widens character by character, which is right for ASCII alone: a UTF-8 sequence of two bytes
// would become two wrong characters.
Text Ascii(const std::string& text) { return Text(text.begin(), text.end()); }

void PutEntry(const std::string& registry, const std::string& name, const std::vector<std::pair<const char*, Text>>& values) {
    const std::string path = registry + "\\" + name;
    qortest::PutKey(path);
    for (const auto& [value, text] : values) {
        // The size is in bytes and includes the terminator: "1000" takes (4 + 1) * 2 = 10 bytes
        // with two-byte characters.
        qortest::PutRawValue(path, Ascii(value), REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(OLECHAR)));
    }
}

std::vector<std::pair<const char*, Text>> EntryValues(const std::string& id, const std::string& type, const std::string& module,
                                                      const Text* profile) {
    std::vector<std::pair<const char*, Text>> values{{"ServiceObjectID", Ascii(id)}, {"ServiceObjectTypeID", Ascii(type)}};
    // Without a profile the entry gets five values. The pointer lets a caller ask for an empty
    // Profile, which is not the same as none.
    if (profile != nullptr) values.emplace_back("Profile", *profile);
    values.emplace_back("ModuleTypeID", Ascii(kLibraryType));
    values.emplace_back("ModuleLocation", Ascii(module));
    values.emplace_back("CharSetEncodingID", Ascii("1000"));
    return values;
}

// The index becomes four hex digits, so SystemKey(299) starts with 5e00012b. Keys keep the usual
// length up to index 65535.
std::string SystemKey(int i) {
    char text[48];
    std::snprintf(text, sizeof text, "5e00%04x-0000-4000-8000-000000000000", static_cast<unsigned>(i));
    return text;
}

std::string SystemsFile(int n) {
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
    for (int i = 0; i < n; ++i) {
        char id[48];
        // Identifiers start with 6f00 and keys with 5e00, so a mix-up of the two cannot pass
        // unnoticed.
        std::snprintf(id, sizeof id, "6f00%04x-0000-4000-8000-000000000000", static_cast<unsigned>(i));
        text += "[HKEY_LOCAL_MACHINE\\" + kManager + "\\" + SystemKey(i) + "]\r\n\"ServiceObjectID\"=\"" + id +
                "\"\r\n\"ServiceObjectTypeID\"=\"236b6b10-a096-11d0-88fe-00a024e8a766\"\r\n"
                "\"ModuleTypeID\"=\"07a17523-a626-11d0-b11f-0020af27a837\"\r\n\"ModuleLocation\"=\"m" +
                std::to_string(i) + ".so\"\r\n\"CharSetEncodingID\"=\"1000\"\r\n\r\n";
    }
    return text;
}

size_t SystemsPresent(int n) {
    if (!qortest::KeyExists(kManager)) return 0;
    std::set<std::string> keys;
    for (int i = 0; i < n; ++i) keys.insert(SystemKey(i));
    size_t present = 0;
    // Counts by key name alone, so other entries do not add to it and the values of an entry are
    // not checked.
    for (const std::string& name : qortest::SubkeyNames(kManager)) present += keys.count(name);
    return present;
}

void WriteNotALibrary() {
    std::ofstream(qortest::ProgramFolder() / kNotALibrary, std::ios::binary | std::ios::trunc)
        << "This is a text file, not a library: a loader refuses it for what it holds, not for where it is.\n";
}

std::string Publish(const std::vector<std::string>& args) {
    std::vector<std::string> command{"publish"};
    command.insert(command.end(), args.begin(), args.end());
    const ProgramRun run = Qorreg(command);
    // Does not end the test, because a function that returns a value cannot use ASSERT. Callers
    // check for an empty key instead.
    EXPECT_EQ(0, run.status) << run.errors;
    const std::vector<std::string> lines = Lines(run.output);
    EXPECT_EQ(1u, lines.size()) << "publish prints its key alone: " << run.output;
    return run.status == 0 && lines.size() == 1 ? lines[0] : std::string();
}

}  // namespace qorregtest
