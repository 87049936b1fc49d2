/*
 * Maps service types to names and back by searching kServiceTypeNames first, with GUID text as the
 * fallback; names match only in exact case.
 */
#include "guid.h"

namespace qorreg {

std::string TypeName(const GUID& type) {
    for (const ServiceTypeName& known : kServiceTypeNames) {
        if (IsEqualGUID(*known.type, type)) return known.name;
    }
    return GuidString(type);
}

std::optional<GUID> ParseType(std::string_view text) {
    for (const ServiceTypeName& known : kServiceTypeNames) {
        if (text == known.name) return *known.type;
    }
    return ParseGuidArgument(text);
}

}  // namespace qorreg
