#include "registry_write.h"

#include <cstring>

namespace qorreg {

namespace {

// A key as the system makes its keys: non-volatile, of the system's key class.
LONG CreateKey(HKEY parent, const char* name, qor::RegistryKey& out, DWORD& disposition) {
    return out.Create(parent, name, KEY_READ | KEY_WRITE, &disposition, kEntryKeyClass);
}

// The values in the order they are written: every other value before the type, which is what
// makes the entry one the system takes.
constexpr EntryValue kWriteOrder[] = {kServiceObjectID, kProfile, kModuleTypeID, kModuleLocation, kCharSetEncodingID, kServiceObjectTypeID};

std::string TitleOf(const std::string& path) {
    return path == QOR_SYSTEM_MANAGER_REGISTRY_KEY ? "the System Manager's registry" : "the System Object's registry";
}

bool HasSubkeys(const std::string& path) {
    qor::RegistryKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, path.c_str(), KEY_READ) != ERROR_SUCCESS) return false;
    char name[256];
    DWORD length = sizeof name;
    const LONG error = RegEnumKeyExA(key.Get(), 0, name, &length, nullptr, nullptr, nullptr, nullptr);
    return error == ERROR_SUCCESS || error == ERROR_MORE_DATA;
}

// Deletes the entries, last written first, then the levels, deepest first.
Leftovers TakeOut(const std::vector<std::pair<std::string, std::string>>& entries, const std::vector<std::string>& levels) {
    Leftovers left;
    const auto note = [&left](LONG error) {
        if (left.error == ERROR_SUCCESS) left.error = error;
    };
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        qor::RegistryKey registry;
        LONG error = registry.Open(HKEY_LOCAL_MACHINE, it->first.c_str(), KEY_READ | KEY_WRITE);
        if (error == ERROR_SUCCESS) {
            error = RegDeleteKeyA(registry.Get(), it->second.c_str());
            if (error == ERROR_SUCCESS) ++left.removed;
        }
        if (error == ERROR_SUCCESS || error == ERROR_FILE_NOT_FOUND) continue;
        left.entries.push_back("entry " + it->second + " of " + TitleOf(it->first));
        note(error);
    }
    for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
        const LONG error = RegDeleteKeyA(HKEY_LOCAL_MACHINE, it->c_str());
        if (error == ERROR_SUCCESS || error == ERROR_FILE_NOT_FOUND) continue;
        // Entries of others below it since: the key is theirs now.
        if (HasSubkeys(*it)) continue;
        left.levels.push_back(*it);
        note(error);
    }
    return left;
}

}  // namespace

std::string Leftovers::Named() const {
    std::string text;
    const auto add = [&text](const std::string& item) { text += (text.empty() ? "" : ", ") + item; };
    for (const std::string& entry : entries) add(entry);
    for (const std::string& level : levels) add("the empty key HKEY_LOCAL_MACHINE\\" + level);
    return text;
}

Leftovers UndoRecord(const ImportRecord& record) { return TakeOut(record.entries, record.levels); }

std::vector<std::string> MissingLevels(const char* path) {
    std::vector<std::string> missing;
    std::string at = path;
    for (;;) {
        qor::RegistryKey key;
        if (key.Open(HKEY_LOCAL_MACHINE, at.c_str(), KEY_READ) == ERROR_SUCCESS) break;
        missing.insert(missing.begin(), at);
        const size_t slash = at.rfind('\\');
        if (slash == std::string::npos) break;
        at.resize(slash);
    }
    return missing;
}

ImportWriter::~ImportWriter() { Undo(); }

LONG ImportWriter::Write(const ImportRegistry& registry, std::string& failed) {
    // The key path level by level, so that the levels this import makes are known.
    qor::RegistryKey at;
    std::string path;
    for (size_t start = 0; start <= std::strlen(registry.path);) {
        const char* begin = registry.path + start;
        const char* slash = std::strchr(begin, '\\');
        const std::string level = slash != nullptr ? std::string(begin, slash) : std::string(begin);
        path += (path.empty() ? "" : "\\") + level;
        qor::RegistryKey next;
        DWORD disposition = 0;
        if (LONG error = CreateKey(at.Get() != nullptr ? at.Get() : HKEY_LOCAL_MACHINE, level.c_str(), next, disposition)) {
            failed = "HKEY_LOCAL_MACHINE\\" + path;
            return error;
        }
        if (disposition == REG_CREATED_NEW_KEY) madeKeys_.push_back(path);
        at = std::move(next);
        if (slash == nullptr) break;
        start = static_cast<size_t>(slash - registry.path) + 1;
    }

    for (const ImportEntry& entry : registry.entries) {
        failed = "entry " + entry.name;
        qor::RegistryKey key;
        DWORD disposition = 0;
        if (LONG error = CreateKey(at.Get(), entry.name.c_str(), key, disposition)) return error;
        // Someone made the entry since the import looked: it is theirs.
        if (disposition != REG_CREATED_NEW_KEY) return ERROR_ACCESS_DENIED;
        written_.emplace_back(registry.path, entry.name);
        for (const EntryValue i : kWriteOrder) {
            if (!entry.values[i]) continue;
            // Counted without the terminator that follows, as the system counts: the platform
            // stores the text as it does for the system's own writes (an empty text as no bytes).
            const Utf16& text = *entry.values[i];
            const auto bytes = static_cast<DWORD>(text.size() * sizeof(OLECHAR));
            if (LONG error = RegSetValueExW(key.Get(), kEntryValueNames[i].wide, 0, REG_SZ,
                                            reinterpret_cast<const BYTE*>(text.c_str()), bytes)) {
                return error;
            }
        }
    }
    failed.clear();
    return ERROR_SUCCESS;
}

Leftovers ImportWriter::Undo() {
    Leftovers left = TakeOut(written_, madeKeys_);
    written_.clear();
    madeKeys_.clear();
    return left;
}

}  // namespace qorreg
