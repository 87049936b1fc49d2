// list, show and export: the registry read with the platform's own calls, so their output on
// standard output holds nothing but their data.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <system_error>

#include "commands.h"
#include "messages.h"
#include "output.h"
#include "reg_file.h"
#include "registry_read.h"

namespace qorreg {

namespace {

// The form for people: a value that is missing or not text gives a note in parentheses, where Json
// gives null.
std::string Shown(const StoredValue& value) {
    switch (value.state) {
        case ValueState::Missing: return "(missing)";
        case ValueState::NotText: return "(not text: registry type " + std::to_string(value.type) + ")";
        case ValueState::Text: break;
    }
    return DisplayText(value.text);
}

// A GUID that parses goes through TypeName; text that is no GUID is shown as stored, so a damaged
// type can still be seen.
std::string ShownType(const StoredValue& value) {
    if (value.state != ValueState::Text) return Shown(value);
    const auto type = ParseGuidArgument(value.text);
    return type ? TypeName(*type) : DisplayText(value.text);
}

std::string Json(const StoredValue& value) {
    return value.state == ValueState::Text ? JsonString(DisplayText(value.text)) : "null";
}

std::string JsonType(const StoredValue& value) {
    return value.state == ValueState::Text ? JsonString(ShownType(value)) : "null";
}

// The encoding as a JSON number: its text when that is a whole number in 32 bits, else null.
std::string JsonEncoding(const StoredValue& value) {
    // Eleven characters are enough for -2147483648, the longest number in range, and keep the sum
    // below well inside 64 bits.
    if (value.state != ValueState::Text || value.text.empty() || value.text.size() > 11) return "null";
    const bool negative = value.text[0] == '-';
    // A lone minus sign has no digits and would otherwise come out as 0.
    if (negative && value.text.size() == 1) return "null";
    int64_t number = 0;
    for (size_t i = negative ? 1 : 0; i < value.text.size(); ++i) {
        const OLECHAR c = value.text[i];
        // Spaces, a plus sign or a decimal point also give null.
        if (c < '0' || c > '9') return "null";
        number = number * 10 + (c - '0');
    }
    if (negative) number = -number;
    // Eleven digits pass the length test, so 99999999999 is refused only here. What passes is
    // written afresh: "01252" becomes 1252, as JSON allows no leading zeros.
    if (number < INT32_MIN || number > INT32_MAX) return "null";
    return std::to_string(number);
}

// One entry as a JSON object, the same in list --json and show --json (the members are named in
// show --help).
std::string EntryJson(const StoredEntry& entry) {
    return "{\"key\": " + JsonString(entry.name) + ", \"id\": " + Json(entry.Value(kServiceObjectID)) +
           ", \"type\": " + JsonType(entry.Value(kServiceObjectTypeID)) + ", \"profile\": " + Json(entry.Value(kProfile)) +
           ", \"moduleType\": " + Json(entry.Value(kModuleTypeID)) + ", \"location\": " + Json(entry.Value(kModuleLocation)) +
           ", \"encoding\": " + JsonEncoding(entry.Value(kCharSetEncodingID)) + "}";
}

// Reads the registry the options select; says why when it cannot. Sets empty when the registry
// has no key path yet.
int ReadSelected(const Options& options, Registry& registry, std::vector<StoredEntry>& entries, bool& empty) {
    if (int status = SelectRegistry(options, registry)) return status;
    const LONG error = ReadRegistry(registry.path, entries);
    // A registry that does not exist yet is no failure here: the status is kOk and the caller
    // decides. List prints an empty list, Export refuses.
    empty = error == ERROR_FILE_NOT_FOUND;
    if (error != ERROR_SUCCESS && !empty) return Fail("cannot read " + registry.title + ": " + StoreProblem(error, false));
    return kOk;
}

// An entry without a key is a subkey that the listing and the export skip. The count goes out
// through Say, apart from the command's own output, so a script's input is not disturbed.
void NoteNonEntries(const Registry& registry, const std::vector<StoredEntry>& entries) {
    size_t others = 0;
    for (const StoredEntry& entry : entries) others += entry.key ? 0 : 1;
    if (others != 0) {
        Say(Counted(others, "subkey", "subkeys") + " of " + registry.title + (others == 1 ? " is not an entry and was" : " are not entries and were") +
            " left out (qorreg check names them)");
    }
}

std::string ListText(const std::vector<StoredEntry>& entries) {
    std::string text;
    for (const StoredEntry& entry : entries) {
        if (!entry.key) continue;
        text += entry.name + "\n";
        text += "  id       " + Shown(entry.Value(kServiceObjectID)) + "\n";
        text += "  type     " + ShownType(entry.Value(kServiceObjectTypeID)) + "\n";
        text += "  location " + Shown(entry.Value(kModuleLocation)) + "\n";
        // A missing profile is left blank rather than marked "(missing)", unlike the other three
        // values.
        text += "  profile  " + (entry.Value(kProfile).state == ValueState::Missing ? "" : Shown(entry.Value(kProfile))) + "\n";
    }
    return text;
}

std::string ListJson(const std::vector<StoredEntry>& entries) {
    std::string text = "[";
    // The first object follows a bare line break and later ones a comma, so no comma is left over
    // at the end.
    const char* separator = "\n";
    for (const StoredEntry& entry : entries) {
        if (!entry.key) continue;
        text += separator;
        separator = ",\n";
        text += "  " + EntryJson(entry);
    }
    // With no object added, text is still the single "[" and the result is "[]" on one line.
    return text + (text.size() > 1 ? "\n]\n" : "]\n");
}

// Writes the file whole or not at all: into a file beside it first, then put in its place. A
// write the file system refuses (a full disk) names its reason, and leaves neither file.
int WriteFile(const std::string& name, const std::string& bytes) {
    // Going through u8string makes the path read the name as UTF-8, not in the platform's narrow
    // encoding.
    const std::filesystem::path path(std::u8string(name.begin(), name.end()));
    std::filesystem::path partial = path;
    // out.reg is first written as out.reg.qorreg-partial: in the same folder, so that the rename
    // need not cross file systems.
    partial += ".qorreg-partial";
    const auto failed = [&partial, &name](const std::string& why) {
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        return Fail("cannot write " + name + (why.empty() ? "" : ": " + why));
    };
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (!out) return failed("");
        // Cleared so that an older error is not given as the reason for this write.
        errno = 0;
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        // Saved before close, which may change errno.
        const int writing = errno;
        out.close();
        // The reason is taken from the write, else from the close, else a general input/output
        // error. The stream keeps its failed state, so one test covers write, flush and close.
        if (!out) return failed(std::strerror(writing != 0 ? writing : errno != 0 ? errno : EIO));
    }
    std::error_code error;
    // Only now is a file already at path replaced; until here it is untouched.
    std::filesystem::rename(partial, path, error);
    if (error) return failed(error.message());
    return kOk;
}

}  // namespace

int List(const Options& options) {
    Registry registry;
    std::vector<StoredEntry> entries;
    bool empty = false;
    if (int status = ReadSelected(options, registry, entries, empty)) return status;
    // Only a message: the output below is still written, so --json gives a valid empty array.
    if (empty) Say("nothing is installed: " + registry.title + " (HKEY_LOCAL_MACHINE\\" + registry.path + ") does not exist yet");
    NoteNonEntries(registry, entries);
    // Tells a registry that exists but holds no entries, perhaps only other subkeys, from one that
    // does not exist.
    const bool none = std::none_of(entries.begin(), entries.end(), [](const StoredEntry& e) { return e.key.has_value(); });
    if (none && !empty) Say("no entries in " + registry.title);
    return PutOutput(options.json ? ListJson(entries) : ListText(entries), "the list there is incomplete");
}

int Show(const Options& options) {
    // The key is checked before the registry is opened, so a mistyped one is a command-line error.
    const auto key = GuidArgument("show", "the key", options.operands[0]);
    if (!key) return kBadCommandLine;
    Registry registry;
    if (int status = SelectRegistry(options, registry)) return status;
    StoredEntry entry;
    const LONG error = ReadEntry(registry.path, *key, entry);
    if (error == ERROR_FILE_NOT_FOUND) return Fail("no entry " + GuidString(*key) + " in " + registry.title);
    if (error != ERROR_SUCCESS) return Fail("cannot read " + registry.title + ": " + StoreProblem(error, false));

    std::string text;
    if (options.json) {
        text = EntryJson(entry) + "\n";
    } else {
        text = entry.name + "\n";
        for (int i = 0; i < kEntryValueCount; ++i) {
            const std::string name = kEntryValueNames[i].narrow;
            const bool isType = i == kServiceObjectTypeID && entry.HasText(kServiceObjectTypeID);
            // Values start in one column: Profile, 7 letters, gets 13 spaces. A name must not be
            // longer than 20, or the unsigned subtraction wraps round.
            text += "  " + name + std::string(20 - name.size(), ' ') + Shown(entry.values[i]);
            // The name is added only when it says more than the stored text; a type without a name
            // of its own is not repeated.
            if (isType && ShownType(entry.values[i]) != Shown(entry.values[i])) text += " (" + ShownType(entry.values[i]) + ")";
            text += "\n";
        }
    }
    return PutOutput(text, "the entry there is incomplete");
}

int Export(const Options& options) {
    Registry registry;
    std::vector<StoredEntry> entries;
    bool empty = false;
    if (int status = ReadSelected(options, registry, entries, empty)) return status;
    if (empty) return Fail("nothing to export: " + registry.title + " does not exist yet (nothing is installed)");

    RegFile file;
    file.format = options.regedit4 ? RegFormat::Regedit4 : RegFormat::Version5;
    const Utf16 root = Widen("HKEY_LOCAL_MACHINE\\") + Widen(registry.path);
    // The registry's own key comes first, without values, so the file names it even when there are
    // no entries.
    file.keys.push_back({root, 0, {}});
    for (const StoredEntry& entry : entries) {
        if (!entry.key) continue;
        RegKey key{root + Widen("\\") + Widen(entry.name), 0, {}};
        for (int i = 0; i < kEntryValueCount; ++i) {
            const StoredValue& value = entry.values[i];
            // One such value stops the whole export, so that no file silently lacks it. A missing
            // value is simply left out.
            if (value.state == ValueState::NotText) {
                return Fail("cannot export entry " + entry.name + ": its " + kEntryValueNames[i].narrow + " is not text (registry type " +
                            std::to_string(value.type) + "); qorreg check names what is wrong");
            }
            if (value.state == ValueState::Text) key.values.push_back({Widen(kEntryValueNames[i].narrow), value.text, 0});
        }
        file.keys.push_back(std::move(key));
    }
    NoteNonEntries(registry, entries);

    std::string bytes, problem;
    // The whole text is built in memory before anything is written, so a problem found here leaves
    // standard output and FILE untouched.
    if (!FormatRegFile(file, bytes, problem)) return Fail("cannot export: " + problem);
    if (options.operands.empty()) {
        return PutOutput(bytes, "the export there is incomplete");
    }
    return WriteFile(options.operands[0], bytes);
}

}  // namespace qorreg
