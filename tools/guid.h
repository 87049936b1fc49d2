// Identifiers as qorreg takes and gives them: the 36-character text (any case) or that text in
// braces, and nothing else; written back as the system writes them, 36 lower-case characters.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "qor/qor.h"
#include "text.h"

namespace qorreg {

inline constexpr size_t kGuidChars = 36;

std::optional<GUID> ParseGuid(std::string_view text);
std::optional<GUID> ParseGuid(const Utf16& text);
std::string GuidText(const GUID& id);

// The key an entry's subkey name stands for: only the system's own 36-character text of a key
// (in any case), and not the all-zero key, names an entry.
std::optional<GUID> KeyOfSubkeyName(std::string_view name);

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
