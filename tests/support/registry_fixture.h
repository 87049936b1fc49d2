// Raw access to the registry below HKEY_LOCAL_MACHINE, apart from the store, for setting up
// and inspecting what the store reads and writes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "qor/qor.h"

namespace qortest {

using Text = std::basic_string<OLECHAR>;

// "Software\QOR Tests\<suite>\<test>" for the running test: a key path of its own.
std::string TestKeyPath(const char* suffix = "");

// Deletes the key and everything below it; a missing key is fine.
void DeleteKeyTree(const std::string& path);
bool KeyExists(const std::string& path);
// Names of the direct subkeys, in the registry's order.
std::vector<std::string> SubkeyNames(const std::string& path);

// Creates the key (and missing levels) and sets a value with exactly these bytes.
void PutRawValue(const std::string& path, const Text& name, DWORD type, const void* data, DWORD size);
// A UTF-16 text stored as exactly its characters, without terminator.
void PutText(const std::string& path, const Text& name, const Text& text);
// Creates the key without values.
void PutKey(const std::string& path);

struct RawValue {
    DWORD type = 0;
    std::string bytes;
    Text AsText() const { return Text(reinterpret_cast<const OLECHAR*>(bytes.data()), bytes.size() / 2); }
};
// The stored value read with the UTF-16 call, or nothing when it is missing.
std::optional<RawValue> GetRawValue(const std::string& path, const Text& name);

// The text of a stored value, without the terminator the platform may have added to string data
// written without one (the NT family does).
std::optional<Text> StoredText(const std::string& path, const Text& name);

// Registry handles the platform says this process holds open, or -1 where it cannot tell.
long PlatformOpenRegistryHandles();

}  // namespace qortest
