/*
 * Keeps one registry entry as heap copies of its strings and answers questions about them. AddPair
 * fills the slots from the front, lookups walk only the first count_ of them, and FreePairs
 * empties them from the back. Init resets the record without freeing, so FreePairs has to run
 * before a record in use is initialised again. The identifier and encoding tests build on
 * FindValue and compare parsed values, so differences in spelling do not matter.
 */
#include "service_entry.h"

#include <cstring>
#include <new>

#include "guid_text.h"

namespace qor {

namespace {

char* CopyNarrow(const char* text) {
    const size_t size = std::strlen(text) + 1;
    char* copy = new (std::nothrow) char[size];
    if (copy != nullptr) std::memcpy(copy, text, size);
    return copy;
}

OLECHAR* CopyWide(const OLECHAR* text) {
    const size_t size = QorTextLength(text) + 1;
    OLECHAR* copy = new (std::nothrow) OLECHAR[size];
    if (copy != nullptr) std::memcpy(copy, text, size * sizeof(OLECHAR));
    return copy;
}

}  // namespace

void ServiceEntryProperties::Init() {
    keyName_[0] = '\0';
    count_ = 0;
    for (auto& pair : pairs_) pair = ServiceEntryPair{};
}

void ServiceEntryProperties::FreePairs() {
    while (count_ > 0) {
        // The count drops before the slot is used: from 3, slots 2, 1 and 0 are freed in that
        // order.
        ServiceEntryPair& pair = pairs_[--count_];
        delete[] pair.name;
        delete[] pair.value;
        pair = ServiceEntryPair{};
    }
}

void ServiceEntryProperties::SetKeyName(const char* name) {
    // Names longer than the field are cut rather than allowed to run past it.
    const size_t length = name == nullptr ? 0 : strnlen(name, kKeyNameSize - 1);
    if (length != 0) std::memcpy(keyName_, name, length);
    keyName_[length] = '\0';
}

HRESULT ServiceEntryProperties::AddPair(const char* name, const OLECHAR* value) {
    if (name == nullptr) return E_INVALIDARG;
    if (count_ >= kPairSlots) return E_OUTOFMEMORY;
    char* nameCopy = CopyNarrow(name);
    if (nameCopy == nullptr) return E_OUTOFMEMORY;
    OLECHAR* valueCopy = nullptr;
    if (value != nullptr) {
        valueCopy = CopyWide(value);
        // No slot is taken until both copies exist, so a failure here gives back the name and
        // leaves the record unchanged.
        if (valueCopy == nullptr) {
            delete[] nameCopy;
            return E_OUTOFMEMORY;
        }
    }
    pairs_[count_++] = ServiceEntryPair{nameCopy, valueCopy};
    return S_OK;
}

// Null means either no such pair or a pair stored without a value. The text belongs to the record
// and is gone after FreePairs.
const OLECHAR* ServiceEntryProperties::FindValue(const char* name) const {
    if (name == nullptr) return nullptr;
    for (int i = 0; i < count_; ++i) {
        if (std::strcmp(pairs_[i].name, name) == 0) return pairs_[i].value;
    }
    return nullptr;
}

const ServiceEntryPair* ServiceEntryProperties::PairAt(int index) const {
    if (index < 0 || index >= count_) return nullptr;
    return &pairs_[index];
}

bool ServiceEntryProperties::ValueNamesId(const char* name, const GUID& id) const {
    const OLECHAR* text = FindValue(name);
    GUID parsed{};
    return text != nullptr && TextToGuidW(text, &parsed) == S_OK && IsEqualGUID(parsed, id);
}

bool ServiceEntryProperties::ValueNamesEncoding(int32_t encoding) const {
    const OLECHAR* text = FindValue(kValueCharSetEncodingID);
    return text != nullptr && EncodingOf(text) == encoding;
}

bool ServiceEntryProperties::KeyOfName(GUID* key) const {
    // key is written only on success and must not be null.
    const std::optional<GUID> named = EntryKeyOfSubkeyName(keyName_);
    if (!named) return false;
    *key = *named;
    return true;
}

}  // namespace qor
