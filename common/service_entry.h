// One service registry entry in memory: its subkey name and up to seven name/value pairs, the
// strings on the module's heap. Calling order: Init, one read (or AddPair calls), use, FreePairs.
#pragma once

#include "qor/qor.h"
#include "qor/registry.h"

namespace qor {

struct ServiceEntryPair {
    char* name = nullptr;       // narrow, owned
    OLECHAR* value = nullptr;   // UTF-16, owned; null when the pair has no value
};

class ServiceEntryProperties {
public:
    static constexpr int kPairSlots = 7;
    static constexpr size_t kKeyNameSize = kSubkeyNameChars;  // characters, terminator included

    ServiceEntryProperties() { Init(); }
    ~ServiceEntryProperties() { FreePairs(); }
    ServiceEntryProperties(const ServiceEntryProperties&) = delete;
    ServiceEntryProperties& operator=(const ServiceEntryProperties&) = delete;

    // Empties the key name and every slot without freeing anything.
    void Init();
    // Frees every pair in use, last first; count becomes 0, the key name stays.
    void FreePairs();
    void SetKeyName(const char* name);
    const char* GetKeyName() const { return keyName_; }
    // Appends copies of name and value (value may be null): S_OK or E_OUTOFMEMORY (earlier
    // pairs kept). A record full to its seventh slot also answers E_OUTOFMEMORY.
    HRESULT AddPair(const char* name, const OLECHAR* value);
    // The value of the first pair named exactly name (case-sensitive), or null.
    const OLECHAR* FindValue(const char* name) const;
    const ServiceEntryPair* PairAt(int index) const;
    int PairCount() const { return count_; }

    // Whether the value name holds the text of id, in any of the identifier's text forms.
    bool ValueNamesId(const char* name, const GUID& id) const;
    // Whether the CharSetEncodingID value reads, as the C runtime reads it, as encoding.
    bool ValueNamesEncoding(int32_t encoding) const;
    // The key the subkey name stands for, when it names an entry (EntryKeyOfSubkeyName).
    bool KeyOfName(GUID* key) const;

private:
    char keyName_[kKeyNameSize];
    int32_t count_;
    ServiceEntryPair pairs_[kPairSlots];
};

// A scan position: the zero-based index of the next subkey.
struct ServiceRegistryCursor {
    uint32_t index = 0;
};

// The base-10 value of an entry's CharSetEncodingID text, read as the C runtime reads it.
inline int32_t EncodingOf(const OLECHAR* text) { return static_cast<int32_t>(QorWideToLong(text)); }

// Value functions on an open key: the platform's error number (0 on success); on a platform
// without UTF-16 registry calls they go through the narrow ones.
LONG ReadValue(HKEY key, const OLECHAR* name, DWORD* type, BYTE* buffer, DWORD* size);
LONG WriteValue(HKEY key, const OLECHAR* name, DWORD type, const OLECHAR* data, DWORD byteCount);

}  // namespace qor
