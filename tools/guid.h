// Identifiers as qorreg takes and gives them: as arguments and in the values it checks, the
// whole 36-character text (any case) or that text in braces, and nothing else
// (qor::ParseGuidArgument); written back as the system writes them, 36 lower-case characters
// (qor::GuidString). Which subkeys are entries is the layout's (qor::EntryKeyOfSubkeyName).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "qor/qor.h"
#include "qor/registry.h"
#include "qor/text.h"

namespace qorreg {

using qor::EntryKeyOfSubkeyName;
using qor::GuidString;
using qor::ParseGuidArgument;

// The service types by the names the command line and the listing use.
struct ServiceTypeName {
    const char* name;
    const GUID* type;
};
inline constexpr ServiceTypeName kServiceTypeNames[] = {
    {"system", &QOR_SERVICE_TYPE_SYSTEM},
    {"docspace", &QOR_SERVICE_TYPE_DOCSPACE},
    {"scopefactory", &QOR_SERVICE_TYPE_SCOPEFACTORY},
};
// A type's name, or its GUID text when it has none.
std::string TypeName(const GUID& type);
// A type by name or by GUID text.
std::optional<GUID> ParseType(std::string_view text);

}  // namespace qorreg
