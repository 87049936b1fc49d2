// The service registries' layout: the contract between the system, which reads and writes its
// entries, and every tool that registers a service. Header-only; it builds as C++17 and later
// and includes nothing but qor/qor.h, the kit's text (qor/text.h) and the standard library.
//
// Below HKEY_LOCAL_MACHINE, under each registry's key path (QOR_SYSTEM_MANAGER_REGISTRY_KEY,
// QOR_SYSTEM_OBJECT_REGISTRY_KEY in qor/qor.h), one subkey per entry, named by the entry's key
// in its 36-character text, holding up to six REG_SZ values of UTF-16 text. The system creates
// every key non-volatile, of the class kEntryKeyClass.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "qor/qor.h"
#include "qor/text.h"

namespace qor {

// ---- the values of an entry ------------------------------------------------------------------------
inline constexpr char kValueServiceObjectID[] = "ServiceObjectID";          // the service's identifier
inline constexpr char kValueServiceObjectTypeID[] = "ServiceObjectTypeID";  // its type (QOR_SERVICE_TYPE_...)
inline constexpr char kValueProfile[] = "Profile";                          // text handed to its module
inline constexpr char kValueModuleTypeID[] = "ModuleTypeID";                // QOR_MODULE_TYPE_LIBRARY
inline constexpr char kValueModuleLocation[] = "ModuleLocation";            // the module's file name or path
inline constexpr char kValueCharSetEncodingID[] = "CharSetEncodingID";      // decimal text, "1000"

// The same six by number, in the order the system publishes them, with their UTF-16 names.
enum EntryValue : int {
    kServiceObjectID,
    kServiceObjectTypeID,
    kProfile,
    kModuleTypeID,
    kModuleLocation,
    kCharSetEncodingID,
    kEntryValueCount
};
struct EntryValueName {
    const char* narrow;
    const OLECHAR* wide;
};
inline constexpr EntryValueName kEntryValueNames[kEntryValueCount] = {
    {kValueServiceObjectID, OLESTR("ServiceObjectID")}, {kValueServiceObjectTypeID, OLESTR("ServiceObjectTypeID")},
    {kValueProfile, OLESTR("Profile")},                 {kValueModuleTypeID, OLESTR("ModuleTypeID")},
    {kValueModuleLocation, OLESTR("ModuleLocation")},   {kValueCharSetEncodingID, OLESTR("CharSetEncodingID")},
};

// The value's number, its name compared as the registry compares names (ASCII letters in any case).
inline std::optional<EntryValue> EntryValueOf(Utf16View name) noexcept {
    for (int i = 0; i < kEntryValueCount; ++i) {
        if (EqualsIgnoringAsciiCase(name, std::string_view(kEntryValueNames[i].narrow))) return static_cast<EntryValue>(i);
    }
    return std::nullopt;
}

// The CharSetEncodingID text the system writes, and reads in place of a missing value.
inline constexpr OLECHAR kEncodingText[] = OLESTR("1000");

// The class string of every key the system creates.
inline constexpr char kEntryKeyClass[] = "Application Global Data";

// ---- what the system reads ---------------------------------------------------------------------------
// Subkey names are read into this many narrow characters, the terminator included: a longer name
// cannot be read.
inline constexpr size_t kSubkeyNameChars = 50;
// The bytes offered for one value: reading one entry (GetServiceEntry) offers 498, a scan (an
// enumeration, FindServiceEntry) 500. A longer value reads as missing.
inline constexpr DWORD kEntryReadBytes = 498;
inline constexpr DWORD kScanReadBytes = 500;
// The longest text that reads back through both: the platform stores REG_SZ text with its
// terminator, so 498 bytes hold 248 UTF-16 units and the zero after them.
inline constexpr size_t kMaxTextUnits = kEntryReadBytes / 2 - 1;

// ---- which subkeys are entries ----------------------------------------------------------------------
// The key a subkey's name stands for. Only the system's own 36-character text of a key (in any
// case, as the registry compares names), and not the all-zero key, names an entry: any other name,
// even one that reads as a GUID (braces, short groups), would be read back through another subkey.
inline std::optional<GUID> EntryKeyOfSubkeyName(std::string_view name) noexcept {
    constexpr GUID kNone{};
    const std::optional<GUID> key = detail::ParsePlainGuid(name.data(), name.size());
    if (!key || IsEqualGUID(*key, kNone)) return std::nullopt;
    return key;
}

}  // namespace qor
