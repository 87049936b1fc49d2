// The service registry's layout, the contract tools read and write: below HKEY_LOCAL_MACHINE, one
// subkey per entry named by its key's GUID text, holding six REG_SZ values.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "guid.h"
#include "qor/qor.h"
#include "text.h"

namespace qorreg {

// The values of an entry, in the order the system writes them.
enum ValueIndex { kServiceObjectID, kServiceObjectTypeID, kProfile, kModuleTypeID, kModuleLocation, kCharSetEncodingID, kValueCount };

struct ValueName {
    const char* narrow;
    const OLECHAR* wide;
};
inline constexpr ValueName kValueNames[kValueCount] = {
    {"ServiceObjectID", OLESTR("ServiceObjectID")},     {"ServiceObjectTypeID", OLESTR("ServiceObjectTypeID")},
    {"Profile", OLESTR("Profile")},                     {"ModuleTypeID", OLESTR("ModuleTypeID")},
    {"ModuleLocation", OLESTR("ModuleLocation")},       {"CharSetEncodingID", OLESTR("CharSetEncodingID")},
};
// The value index of a name (compared without regard to case, as the registry does).
std::optional<ValueIndex> ValueIndexOf(const Utf16& name);

// GetServiceEntry offers 498 bytes for a value and the platform stores the terminator: text of
// more than 248 UTF-16 units reads back as missing.
inline constexpr DWORD kReadBackBytes = 498;
inline constexpr size_t kMaxTextUnits = kReadBackBytes / 2 - 1;

// The encoding value the system writes and the only one its registries take.
inline constexpr char kEncodingText[] = "1000";

// The key class of the keys the system creates.
inline constexpr char kKeyClass[] = "Application Global Data";

// One registry: its key path below HKEY_LOCAL_MACHINE and how messages name it.
struct Registry {
    const char* path;
    std::string title;
    std::optional<GUID> system;  // the system whose own registry this is
};
Registry ManagerRegistry();
Registry SystemRegistry(const GUID& system);

// Why a module location or profile cannot be stored as given; empty when it can. what names the
// text in the message ("--profile", "Profile").
std::string TextProblem(const Utf16& text, const std::string& what);

}  // namespace qorreg
