/*
 * Reads a JSON document into a tree of JsonValue nodes for the checks to look up. ParseJson runs a
 * Reader over the text; its methods descend recursively, one for each kind of value, and share a
 * single cursor that moves forward only. A false result from a nested value passes straight up, so
 * one bad spot refuses the whole document. Lookups in the finished tree go through operator[],
 * which tolerates absent names.
 */
#include "json.h"

#include <cstdlib>

namespace qorchecktest {

namespace {

class Reader {
public:
    explicit Reader(const std::string& text) : text_(text) {}

    // Blanks may follow the value but nothing else: "{} x" stops with the cursor at x, short of
    // the end, and is refused.
    bool Document(JsonValue& value) {
        if (!Value(value)) return false;
        Blanks();
        return at_ == text_.size();
    }

private:
    void Blanks() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t')) ++at_;
    }
    // The cursor moves only on a full match, so after a mismatch Value can try its next
    // alternative at the same spot.
    bool Literal(const char* word) {
        const std::string w(word);
        if (text_.compare(at_, w.size(), w) != 0) return false;
        at_ += w.size();
        return true;
    }
    bool Value(JsonValue& value) {
        Blanks();
        if (at_ >= text_.size()) return false;
        const char c = text_[at_];
        if (c == '{') return ObjectValue(value);
        if (c == '[') return ArrayValue(value);
        if (c == '"') {
            value.kind = JsonValue::String;
            return StringValue(value.text);
        }
        if (Literal("true")) {
            value.kind = JsonValue::Boolean;
            value.boolean = true;
            return true;
        }
        if (Literal("false")) {
            value.kind = JsonValue::Boolean;
            return true;
        }
        // The value is left untouched, so null keeps the kind a fresh JsonValue has.
        if (Literal("null")) return true;
        char* end = nullptr;
        value.number = std::strtod(text_.c_str() + at_, &end);
        // strtod that converts nothing returns its start, which is how text that begins no value
        // is refused. For "12," it stops at the comma, and the cursor follows it there.
        if (end == text_.c_str() + at_) return false;
        value.kind = JsonValue::Number;
        at_ = static_cast<size_t>(end - text_.c_str());
        return true;
    }
    bool StringValue(std::string& out) {
        ++at_;  // the opening quote
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') return true;
            // Without the cast, bytes from 0x80 up would be negative where char is signed and be
            // refused as control characters; as it is, UTF-8 text passes through byte by byte.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size()) return false;
            const char e = text_[at_++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'u': {
                    if (at_ + 4 > text_.size()) return false;
                    const long code = std::strtol(text_.substr(at_, 4).c_str(), nullptr, 16);
                    at_ += 4;
                    if (code >= 0x80) return false;  // what the checks need: control characters
                    out += static_cast<char>(code);
                    break;
                }
                default: return false;
            }
        }
        return false;
    }
    bool ArrayValue(JsonValue& value) {
        value.kind = JsonValue::Array;
        ++at_;
        Blanks();
        // The empty array needs its own test because the loop demands a value first, which is also
        // why "[1,]" is refused.
        if (at_ < text_.size() && text_[at_] == ']') {
            ++at_;
            return true;
        }
        for (;;) {
            JsonValue item;
            if (!Value(item)) return false;
            value.items.push_back(std::move(item));
            Blanks();
            if (at_ >= text_.size()) return false;
            if (text_[at_] == ']') {
                ++at_;
                return true;
            }
            if (text_[at_++] != ',') return false;
        }
    }
    bool ObjectValue(JsonValue& value) {
        value.kind = JsonValue::Object;
        ++at_;
        Blanks();
        if (at_ < text_.size() && text_[at_] == '}') {
            ++at_;
            return true;
        }
        for (;;) {
            Blanks();
            std::string name;
            // The quote is tested here because StringValue skips its first character without
            // looking at it.
            if (at_ >= text_.size() || text_[at_] != '"' || !StringValue(name)) return false;
            Blanks();
            if (at_ >= text_.size() || text_[at_++] != ':') return false;
            JsonValue member;
            if (!Value(member)) return false;
            if (!value.members.emplace(name, std::move(member)).second) return false;  // a name twice
            Blanks();
            if (at_ >= text_.size()) return false;
            if (text_[at_] == '}') {
                ++at_;
                return true;
            }
            if (text_[at_++] != ',') return false;
        }
    }

    // Borrowed: the text must outlive the reader.
    const std::string& text_;
    size_t at_ = 0;
};

}  // namespace

// An absent name yields one shared default value instead of failing, so lookups can be chained
// through missing members. The reference to a found member lasts only as long as this value keeps
// it.
const JsonValue& JsonValue::operator[](const std::string& name) const {
    static const JsonValue none;
    const auto found = members.find(name);
    return found == members.end() ? none : found->second;
}

std::optional<JsonValue> ParseJson(const std::string& document) {
    JsonValue value;
    Reader reader(document);
    // A partly filled value is dropped here, so callers get a complete tree or nothing.
    if (!reader.Document(value)) return std::nullopt;
    return value;
}

}  // namespace qorchecktest
