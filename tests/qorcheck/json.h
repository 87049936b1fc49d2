// A small reader of JSON documents, for checking what qorcheck --json prints: the whole document
// must be one value with nothing after it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qorchecktest {

struct JsonValue {
    enum Kind { Null, Boolean, Number, String, Array, Object };
    Kind kind = Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> members;

    // A member of an object; a null value when there is none.
    const JsonValue& operator[](const std::string& name) const;
};

// The document's value, or nothing when it is not one JSON value (and white space) whole.
std::optional<JsonValue> ParseJson(const std::string& document);

}  // namespace qorchecktest
