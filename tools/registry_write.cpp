#include "registry_write.h"

#include <cstring>

namespace qorreg {

namespace {

LONG CreateKey(HKEY parent, const char* name, KeyHandle& out, DWORD& disposition) {
    char keyClass[sizeof kKeyClass];
    std::memcpy(keyClass, kKeyClass, sizeof kKeyClass);
    return RegCreateKeyExA(parent, name, 0, keyClass, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr, out.Put(),
                           &disposition);
}

}  // namespace

ImportWriter::~ImportWriter() { Undo(); }

LONG ImportWriter::Write(const ImportRegistry& registry, std::string& failed) {
    // The key path level by level, so that the levels this import makes are known.
    KeyHandle at;
    std::string path;
    for (size_t start = 0; start <= std::strlen(registry.path);) {
        const char* begin = registry.path + start;
        const char* slash = std::strchr(begin, '\\');
        const std::string level = slash != nullptr ? std::string(begin, slash) : std::string(begin);
        path += (path.empty() ? "" : "\\") + level;
        KeyHandle next;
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
        KeyHandle key;
        DWORD disposition = 0;
        if (LONG error = CreateKey(at.Get(), entry.name.c_str(), key, disposition)) return error;
        // Someone made the entry since the import looked: it is theirs.
        if (disposition != REG_CREATED_NEW_KEY) return ERROR_ACCESS_DENIED;
        written_.emplace_back(registry.path, entry.name);
        for (int i = 0; i < kValueCount; ++i) {
            if (!entry.values[i]) continue;
            // Counted without the terminator that follows, as the system counts: the platform
            // stores the text as it does for the system's own writes (an empty text as no bytes).
            const Utf16& text = *entry.values[i];
            const auto bytes = static_cast<DWORD>(text.size() * sizeof(OLECHAR));
            if (LONG error = RegSetValueExW(key.Get(), kValueNames[i].wide, 0, REG_SZ,
                                            reinterpret_cast<const BYTE*>(text.c_str()), bytes)) {
                return error;
            }
        }
    }
    failed.clear();
    return ERROR_SUCCESS;
}

void ImportWriter::Undo() {
    for (auto it = written_.rbegin(); it != written_.rend(); ++it) {
        KeyHandle registry;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, it->first.c_str(), 0, KEY_READ | KEY_WRITE, registry.Put()) == ERROR_SUCCESS) {
            RegDeleteKeyA(registry.Get(), it->second.c_str());
        }
    }
    for (auto it = madeKeys_.rbegin(); it != madeKeys_.rend(); ++it) RegDeleteKeyA(HKEY_LOCAL_MACHINE, it->c_str());
    written_.clear();
    madeKeys_.clear();
}

}  // namespace qorreg
