// JSON text the tools write: a string literal of UTF-8 text. Shared by qorreg and qorcheck, whose
// JSON documents scripts read alike.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace qortools {

// The text as a JSON string literal: quotes, backslashes and control characters escaped, every
// other byte (UTF-8 included) as it is.
inline std::string JsonString(std::string_view utf8) {
    std::string out = "\"";
    for (const char c : utf8) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

}  // namespace qortools
