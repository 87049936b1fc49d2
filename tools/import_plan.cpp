/*
 * Decides what an import would write, without writing any of it. PlanImport sorts the keys of a
 * parsed file into the two service registries, checking each entry's name and values on the way;
 * CheckAgainst then compares one registry's plan with what is stored there and cuts it down to the
 * entries still to be written. Both stop at the first problem and return it with its line in the
 * file; an empty optional means success. CheckAgainst relies on PlanImport having run, as it reads
 * identifiers without checking them again.
 */
#include "import_plan.h"

namespace qorreg {

namespace {

// The list starts with one empty part, so a path without a backslash gives one part, and a
// trailing backslash leaves an empty last part.
std::vector<Utf16> Split(const Utf16& path) {
    std::vector<Utf16> parts(1);
    for (const OLECHAR c : path) {
        if (c == '\\') parts.emplace_back();
        else parts.back() += c;
    }
    return parts;
}

// How many leading parts of path match the registry's key path (root key first).
size_t Matching(const std::vector<Utf16>& path, const std::vector<Utf16>& registry) {
    size_t n = 0;
    while (n < path.size() && n < registry.size() && EqualsIgnoringAsciiCase(path[n], registry[n])) ++n;
    return n;
}

// Profile is the one value left out: an entry may come without it.
constexpr EntryValue kRequired[] = {kServiceObjectID, kServiceObjectTypeID, kModuleTypeID, kModuleLocation, kCharSetEncodingID};

std::optional<RegFileError> CheckValue(EntryValue index, const RegValue& value) {
    const std::string name = kEntryValueNames[index].narrow;
    const auto error = [&value](std::string message) { return RegFileError{value.line, std::move(message)}; };
    switch (index) {
        case kServiceObjectID:
        case kServiceObjectTypeID:
        case kModuleTypeID: {
            const auto id = ParseGuidArgument(value.text);
            if (!id) return error(name + " \"" + MessageText(value.text) + "\" is not a GUID's text");
            if (index == kModuleTypeID && !IsEqualGUID(*id, QOR_MODULE_TYPE_LIBRARY)) {
                return error("ModuleTypeID is not " + GuidString(QOR_MODULE_TYPE_LIBRARY) + ", the type of every service module");
            }
            return std::nullopt;
        }
        case kCharSetEncodingID:
            if (value.text != kEncodingText) return error("CharSetEncodingID is \"" + MessageText(value.text) + "\"; the system takes only 1000");
            return std::nullopt;
        case kModuleLocation:
            if (value.text.empty()) return error("ModuleLocation is empty: it names the service module");
            // A location must pass the same text check as Profile, on top of not being empty.
            [[fallthrough]];
        case kProfile: {
            const std::string problem = TextProblem(value.text, name);
            if (!problem.empty()) return error(problem);
            return std::nullopt;
        }
        case kEntryValueCount: break;
    }
    return std::nullopt;
}

std::optional<RegFileError> PlanEntry(const RegKey& key, const Utf16& name, ImportEntry& entry) {
    std::string narrow;
    const auto parsed = Utf16ToUtf8(name, narrow) ? EntryKeyOfSubkeyName(narrow) : std::nullopt;
    if (!parsed) {
        return RegFileError{key.line, Quoted(name) + " is not an entry's key: an entry is named by the 36-character GUID text of its key"};
    }
    entry.name = narrow;
    entry.key = *parsed;
    entry.line = key.line;
    for (const RegValue& value : key.values) {
        const auto index = EntryValueOf(value.name);
        if (!index) {
            return RegFileError{value.line, Quoted(value.name) +
                                                " is not one of an entry's values (ServiceObjectID, ServiceObjectTypeID, Profile, "
                                                "ModuleTypeID, ModuleLocation, CharSetEncodingID)"};
        }
        // A filled slot means the value was seen before; a repeat is refused rather than letting
        // the last one win.
        if (entry.values[*index]) return RegFileError{value.line, std::string(kEntryValueNames[*index].narrow) + " is given twice"};
        if (auto problem = CheckValue(*index, value)) return problem;
        entry.values[*index] = value.text;
    }
    for (const EntryValue index : kRequired) {
        if (!entry.values[index]) return RegFileError{key.line, "entry " + entry.name + " has no " + kEntryValueNames[index].narrow};
    }
    return std::nullopt;
}

// Dereferences both optionals unchecked, so the entry must have come through PlanEntry and index
// must be one of the GUID values.
GUID IdOf(const ImportEntry& entry, EntryValue index) { return *ParseGuidArgument(*entry.values[index]); }

}  // namespace

std::optional<RegFileError> PlanImport(const RegFile& file, std::vector<ImportRegistry>& out) {
    out.clear();
    // registries, titles and planned share the index r. Only the path is read from these two.
    const Registry registries[] = {ManagerRegistry(), SystemRegistry(GUID_NULL)};
    const char* titles[] = {"the System Manager's registry", "the System Object's registry"};
    std::vector<ImportRegistry> planned(2);
    for (int r = 0; r < 2; ++r) planned[r] = {registries[r].path, titles[r], {}};

    for (const RegKey& key : file.keys) {
        const std::vector<Utf16> path = Split(key.path);
        bool placed = false;
        for (int r = 0; r < 2 && !placed; ++r) {
            const std::vector<Utf16> registry = Split(Widen("HKEY_LOCAL_MACHINE\\") + Widen(registries[r].path));
            const size_t matching = Matching(path, registry);
            // Suppose the registry's path has 5 parts. A key of 3 parts that all match is a parent
            // and passes if it has no values; one of 6 parts with 5 matching is an entry; one of 7
            // fits neither branch and is refused below.
            if (matching == path.size() && matching <= registry.size()) {
                // The registry's key path or a key above it: the keys an export names first.
                if (!key.values.empty()) {
                    return RegFileError{key.values[0].line, "values belong to entries, not to [" + MessageText(key.path) + "]"};
                }
                placed = true;
            } else if (matching == registry.size() && path.size() == registry.size() + 1) {
                ImportEntry entry;
                if (auto problem = PlanEntry(key, path.back(), entry)) return problem;
                for (const ImportEntry& other : planned[r].entries) {
                    if (EqualsIgnoringAsciiCase(other.name, entry.name)) {
                        return RegFileError{key.line, "entry " + entry.name + " is given twice (first on line " + std::to_string(other.line) + ")"};
                    }
                    // The same service under two keys is refused too. Identifiers are compared as
                    // GUIDs, so braces or letter case do not hide a repeat.
                    if (IsEqualGUID(IdOf(other, kServiceObjectID), IdOf(entry, kServiceObjectID)) &&
                        IsEqualGUID(IdOf(other, kServiceObjectTypeID), IdOf(entry, kServiceObjectTypeID))) {
                        return RegFileError{key.line, "entry " + entry.name + " is the " + TypeName(IdOf(entry, kServiceObjectTypeID)) + " " +
                                                          GuidString(IdOf(entry, kServiceObjectID)) + " again (as entry " + other.name +
                                                          " on line " + std::to_string(other.line) + ")"};
                    }
                }
                planned[r].entries.push_back(std::move(entry));
                placed = true;
            }
        }
        if (!placed) {
            return RegFileError{key.line, "[" + MessageText(key.path) + "] is not in a service registry (HKEY_LOCAL_MACHINE\\" +
                                              QOR_SYSTEM_MANAGER_REGISTRY_KEY + " or HKEY_LOCAL_MACHINE\\" +
                                              QOR_SYSTEM_OBJECT_REGISTRY_KEY + ")"};
        }
    }
    // out is filled only once every key has passed, so after an error it stays empty. A registry
    // without entries is dropped: a file of parent keys alone gives an empty plan.
    for (ImportRegistry& registry : planned) {
        if (!registry.entries.empty()) out.push_back(std::move(registry));
    }
    return std::nullopt;
}

// A planned entry is either stored alike already and counted, in conflict and refused, or new and
// kept. With 5 planned and 2 stored alike, already is 2 and 3 entries remain. Entries are moved
// out along the way, so after an error planned is not to be used.
std::optional<RegFileError> CheckAgainst(const std::vector<StoredEntry>& present, ImportRegistry& planned, size_t& already) {
    already = 0;
    std::vector<ImportEntry> remaining;
    for (ImportEntry& entry : planned.entries) {
        const StoredEntry* same = nullptr;
        for (const StoredEntry& stored : present) {
            if (stored.key && IsEqualGUID(*stored.key, entry.key)) same = &stored;
        }
        if (same != nullptr) {
            bool equal = true;
            for (int i = 0; i < kEntryValueCount; ++i) {
                const StoredValue& value = same->values[i];
                const bool has = value.state != ValueState::Missing;
                // A value must be missing on both sides or be the same text on both. Text is
                // compared exactly, so a GUID stored in another letter case counts as different,
                // and so does a stored value that is neither missing nor text.
                equal = equal && has == entry.values[i].has_value() &&
                        (!has || (value.state == ValueState::Text && value.text == *entry.values[i]));
            }
            if (!equal) {
                return RegFileError{entry.line, "entry " + entry.name + " is in " + planned.title +
                                                    " already, with other values; unpublish it first"};
            }
            ++already;
            continue;
        }
        // The entry's own key is not stored at this point, so a match here is the same service
        // under another name.
        const auto others = EntriesOf(present, IdOf(entry, kServiceObjectID), IdOf(entry, kServiceObjectTypeID));
        if (!others.empty()) {
            return RegFileError{entry.line, planned.title + " has the " + TypeName(IdOf(entry, kServiceObjectTypeID)) + " " +
                                                GuidString(IdOf(entry, kServiceObjectID)) + " already, as entry " + others[0]->name};
        }
        remaining.push_back(std::move(entry));
    }
    planned.entries = std::move(remaining);
    return std::nullopt;
}

}  // namespace qorreg
