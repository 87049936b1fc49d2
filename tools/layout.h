// The service registries' layout as qorreg reads and writes it: the contract itself is the
// kit's (qor/registry.h), shared with the system; here is how qorreg names a registry and what
// texts it lets through.
#pragma once

#include <optional>
#include <string>

#include "guid.h"
#include "qor/qor.h"
#include "qor/registry.h"
#include "text.h"

namespace qorreg {

using qor::EntryValue;
using qor::EntryValueOf;
using qor::kCharSetEncodingID;
using qor::kEncodingText;
using qor::kEntryKeyClass;
using qor::kEntryReadBytes;
using qor::kEntryValueCount;
using qor::kEntryValueNames;
using qor::kMaxTextUnits;
using qor::kModuleLocation;
using qor::kModuleTypeID;
using qor::kProfile;
using qor::kServiceObjectID;
using qor::kServiceObjectTypeID;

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
