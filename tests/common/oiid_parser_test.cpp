// The OIID text parser: parts, status, and exactly which bytes of the buffer it overwrites.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "oiid_parser.h"

using namespace qor;

namespace {

constexpr char kSys[] = "dcba4567-8901-2345-6789-122232425623";
constexpr char kDoc[] = "abcd4567-8901-2345-6789-122232425690";
constexpr char kGuid[] = "01234567-8901-2345-6789-122232425625";

// The text in an exact-size heap block, so that a read past its NUL shows under ASan.
class Buffer {
public:
    explicit Buffer(const std::string& text) : size_(text.size() + 1), bytes_(new char[size_]) {
        std::memcpy(bytes_.get(), text.c_str(), size_);
    }
    char* Data() { return bytes_.get(); }
    std::string Bytes() const { return std::string(bytes_.get(), size_ - 1); }
    // Where p points in the buffer, or -1 when outside it.
    long Offset(const char* p) const {
        if (p < bytes_.get() || p >= bytes_.get() + size_) return -1;
        return static_cast<long>(p - bytes_.get());
    }

private:
    size_t size_;
    std::unique_ptr<char[]> bytes_;
};

// after: the buffer once parsed, "|" standing for each NUL the parser wrote.
struct ParseCase {
    std::string text;
    const char* systemPart;
    const char* docSpacePart;
    const char* objectPart;
    const char* guidParam;
    int32_t status;
    std::string after;
};

std::string S(const std::string& a) { return a; }

std::string Nuls(std::string marked) {
    for (char& c : marked) {
        if (c == '|') c = 0;
    }
    return marked;
}

void ExpectPart(const Buffer& buffer, const char* expected, const char* actual, const char* name) {
    SCOPED_TRACE(name);
    if (expected == nullptr) {
        EXPECT_EQ(nullptr, actual);
        return;
    }
    ASSERT_NE(nullptr, actual);
    ASSERT_NE(-1, buffer.Offset(actual)) << "points outside the buffer";
    EXPECT_STREQ(expected, actual);
}

TEST(ParseOIIDText, SplitsEveryFormIntoItsParts) {
    const std::string host = "qor://docs.example.com/";
    const std::string hostAfter = "qor://docs.example.com|";
    const std::string longObject(300, 'o');
    const ParseCase cases[] = {
        // The examples of the integration test.
        {host + kSys + "/" + kDoc + "/1000034", kSys, kDoc, "1000034", nullptr, 1, hostAfter + kSys + "|" + kDoc + "|1000034"},
        {host + kSys + "/" + kDoc + "/type=34;guid=" + kGuid, kSys, kDoc, "type=34", kGuid, 1,
         hostAfter + kSys + "|" + kDoc + "|type=34|guid=" + kGuid},
        {"qor:///07a17521-a626-11d0-b11f-0020af27a837", "07a17521-a626-11d0-b11f-0020af27a837", nullptr, nullptr, nullptr, 1,
         "qor:///07a17521-a626-11d0-b11f-0020af27a837"},
        // Separators of either kind, mixed, and the scheme in any case.
        {S("QOR:\\\\host\\") + kSys + "\\" + kDoc + "\\1000034", kSys, kDoc, "1000034", nullptr, 1,
         S("QOR:\\\\host|") + kSys + "|" + kDoc + "|1000034"},
        {S("qOr:/\\host/") + kSys + "\\" + kDoc + "/1000034", kSys, kDoc, "1000034", nullptr, 1,
         S("qOr:/\\host|") + kSys + "|" + kDoc + "|1000034"},
        // The authority may hold the punctuation of a host, a port, user text and parameters.
        {"qor://user@host:80;a?b&c=d/S", "S", nullptr, nullptr, nullptr, 1, "qor://user@host:80;a?b&c=d|S"},
        // Not an OIID: scheme, its two separators, the authority and its separator must all be there.
        {"qor:/host/S", nullptr, nullptr, nullptr, nullptr, 4, "qor:/host/S"},
        {"qor://host", nullptr, nullptr, nullptr, nullptr, 4, "qor://host"},
        {"qor://", nullptr, nullptr, nullptr, nullptr, 4, "qor://"},
        {"qor:", nullptr, nullptr, nullptr, nullptr, 4, "qor:"},
        {"qo", nullptr, nullptr, nullptr, nullptr, 4, "qo"},
        {"", nullptr, nullptr, nullptr, nullptr, 4, ""},
        {"http://host/S", nullptr, nullptr, nullptr, nullptr, 4, "http://host/S"},
        {"qor://ho st/S", nullptr, nullptr, nullptr, nullptr, 4, "qor://ho st/S"},
        {"qor://ho\x80st/S", nullptr, nullptr, nullptr, nullptr, 4, "qor://ho\x80st/S"},
        {"qor://h\xffst/S", nullptr, nullptr, nullptr, nullptr, 4, "qor://h\xffst/S"},
        // The same characters in a later part only cut that part.
        {"qor://h/S/D/ob j", "S", "D", "ob", nullptr, 1, "qor://h|S|D|ob|j"},
        {"qor://h/dc\xe9" "ba/D", "dc", nullptr, nullptr, nullptr, 1, "qor://h|dc|ba/D"},
        {S("qor://h/") + kSys + "?x=1/more", kSys, nullptr, nullptr, nullptr, 1, S("qor://h|") + kSys + "|x=1/more"},
        {"qor://h/S/D?x", "S", "D", nullptr, nullptr, 1, "qor://h|S|D|x"},
        // A ";" after the system part leads to the parameter; only "guid=" right there counts.
        {S("qor://h/S;guid=") + kGuid, "S", nullptr, nullptr, kGuid, 1, S("qor://h|S|guid=") + kGuid},
        {S("qor://h/S;GUID=") + kGuid, "S", nullptr, nullptr, kGuid, 1, S("qor://h|S|GUID=") + kGuid},
        {S("qor://h/S/;guid=") + kGuid, "S", nullptr, nullptr, kGuid, 1, S("qor://h|S||guid=") + kGuid},
        {"qor://h/S;x=1", "S", nullptr, nullptr, nullptr, 3, "qor://h|S|x=1"},
        {"qor://h/S/;x=1", "S", nullptr, nullptr, nullptr, 2, "qor://h|S||x=1"},
        {"qor://h/S;", "S", nullptr, nullptr, nullptr, 3, "qor://h|S|"},
        {"qor://h/S/D;x", "S", "D", nullptr, nullptr, 3, "qor://h|S|D|x"},
        {"qor://h/S/D;guid=G", "S", "D", nullptr, "G", 1, "qor://h|S|D|guid=G"},
        {"qor://h/S/D/o;xguid=G", "S", "D", "o", nullptr, 2, "qor://h|S|D|o|xguid=G"},
        {"qor://h/S/D/o;guid", "S", "D", "o", nullptr, 2, "qor://h|S|D|o|guid"},
        // The object part may hold slashes, backslashes, "&" and "=".
        {"qor://h/S/D/a/b\\c&d=e", "S", "D", "a/b\\c&d=e", nullptr, 1, "qor://h|S|D|a/b\\c&d=e"},
        {"qor://h/S/D/obj;x=1", "S", "D", "obj", nullptr, 2, "qor://h|S|D|obj|x=1"},
        {"qor://h/S/D/obj;", "S", "D", "obj", nullptr, 2, "qor://h|S|D|obj|"},
        // A ";" right after the document-space part's separator: the path ended with a non-empty
        // part, so the parse reports 2.
        {"qor://h/S/D/;x", "S", "D", nullptr, nullptr, 2, "qor://h|S|D||x"},
        // An empty part before a ";" gives 0.
        {"qor://h//;x", nullptr, nullptr, nullptr, nullptr, 0, "qor://h|/|x"},
        {"qor://h/S//;x", "S", nullptr, nullptr, nullptr, 0, "qor://h|S|/|x"},
        // The guid value: empty at the very end, cut at a character outside its class.
        {"qor://h/S;guid=", "S", nullptr, nullptr, "", 1, "qor://h|S|guid="},
        {"qor://h/S;guid=ab?cd", "S", nullptr, nullptr, "ab", 3, "qor://h|S|guid=ab|cd"},
        {S("qor://h/S/D/o;guid=") + kGuid + ";more", "S", "D", "o", kGuid, 3, S("qor://h|S|D|o|guid=") + kGuid + "|more"},
        {"qor://h/S;guid=a/b", "S", nullptr, nullptr, "a", 3, "qor://h|S|guid=a|b"},
        // The text ends right after a separator: every later part is null.
        {"qor://h/S/", "S", nullptr, nullptr, nullptr, 2, "qor://h|S|"},
        {"qor://h/S/D/", "S", "D", nullptr, nullptr, 2, "qor://h|S|D|"},
        {"qor:///", nullptr, nullptr, nullptr, nullptr, 2, "qor:///"},
        {"qor://h/", nullptr, nullptr, nullptr, nullptr, 2, "qor://h|"},
        {"qor://h//", nullptr, nullptr, nullptr, nullptr, 2, "qor://h|/"},
        // An empty system part is absent and the parts after it are still found.
        {"qor://h//D/obj", nullptr, "D", "obj", nullptr, 1, "qor://h|/D|obj"},
        {"qor://h/S//obj", "S", nullptr, "obj", nullptr, 1, "qor://h|S|/obj"},
        // A ";" right after the authority's separator: an empty system part that is present.
        {S("qor://h/;guid=") + kGuid, "", nullptr, nullptr, kGuid, 1, S("qor://h||guid=") + kGuid},
        {"qor:///;x", "", nullptr, nullptr, nullptr, 3, "qor:///|x"},
        // The leading part is checked and skipped; a non-empty segment has its separator cut.
        {S("::ab/seg/qor://h/") + kSys + "/D/o", kSys, "D", "o", nullptr, 1, S("::ab/seg|qor://h|") + kSys + "|D|o"},
        {"::??\\\\QOR:\\\\h\\S", "S", nullptr, nullptr, nullptr, 1, "::??\\\\QOR:\\\\h|S"},
        {"::xy/a;b?c/qor:///S", "S", nullptr, nullptr, nullptr, 1, "::xy/a;b?c|qor:///S"},
        {"::", nullptr, nullptr, nullptr, nullptr, 4, "::"},
        {"::a", nullptr, nullptr, nullptr, nullptr, 4, "::a"},
        {"::ab", nullptr, nullptr, nullptr, nullptr, 4, "::ab"},
        {"::abcqor://h/S", nullptr, nullptr, nullptr, nullptr, 4, "::abcqor://h/S"},
        {"::ab/", nullptr, nullptr, nullptr, nullptr, 4, "::ab/"},
        {"::ab//", nullptr, nullptr, nullptr, nullptr, 4, "::ab//"},
        {"::ab/seg/", nullptr, nullptr, nullptr, nullptr, 4, "::ab/seg|"},
        {"::ab/seg/http://h/S", nullptr, nullptr, nullptr, nullptr, 4, "::ab/seg|http://h/S"},
        {"::ab/s g/qor://h/S", nullptr, nullptr, nullptr, nullptr, 4, "::ab/s g/qor://h/S"},
        {"::ab/seg", nullptr, nullptr, nullptr, nullptr, 4, "::ab/seg"},
        // No length limit of its own: a long object part comes back whole.
        {"qor://h/S/D/" + longObject, "S", "D", longObject.c_str(), nullptr, 1, "qor://h|S|D|" + longObject},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(c.text.size(), c.after.size()) << "table row: after must match the text byte for byte";
        Buffer buffer(c.text);
        char* parts[4] = {buffer.Data(), buffer.Data(), buffer.Data(), buffer.Data()};  // must be overwritten
        const int32_t status = ParseOIIDText(buffer.Data(), &parts[0], &parts[1], &parts[2], &parts[3]);
        EXPECT_EQ(c.status, status);
        ExpectPart(buffer, c.systemPart, parts[0], "system part");
        ExpectPart(buffer, c.docSpacePart, parts[1], "document-space part");
        ExpectPart(buffer, c.objectPart, parts[2], "object part");
        ExpectPart(buffer, c.guidParam, parts[3], "guid parameter");
        EXPECT_EQ(Nuls(c.after), buffer.Bytes());
    }
}

TEST(ParseOIIDText, RefusesMissingArgumentsAndClearsWhatItCan) {
    char text[] = "qor://h/S/D/o";
    char* system = text;
    char* docSpace = text;
    char* guid = text;
    EXPECT_EQ(4, ParseOIIDText(text, &system, &docSpace, nullptr, &guid));
    EXPECT_EQ(nullptr, system);
    EXPECT_EQ(nullptr, docSpace);
    EXPECT_EQ(nullptr, guid);
    EXPECT_STREQ("qor://h/S/D/o", text);

    char* object = text;
    EXPECT_EQ(4, ParseOIIDText(nullptr, &system, &docSpace, &object, &guid));
    EXPECT_EQ(nullptr, object);
}

struct ScanCase {
    const char* text;  // null for null text
    const char* classChars;
    const char* terminators;
    int32_t status;
    const char* part;  // as text once scanned
    long partOffset;   // -1: part null
    long restOffset;   // -1: rest null
    int32_t stop;
    std::string after;
};

TEST(ScanOIIDPart, ReportsHowAPartEnded) {
    const ScanCase cases[] = {
        {nullptr, kOIIDIdentifierClass, "/\\", 2, nullptr, -1, -1, 0, ""},
        {"", kOIIDIdentifierClass, "/\\", 1, "", 0, -1, 0, ""},
        {"abc", kOIIDIdentifierClass, "/\\", 1, "abc", 0, -1, 0, "abc"},
        {"/", kOIIDIdentifierClass, "/\\", 0, nullptr, -1, -1, 0, "/"},
        {"\\x", kOIIDIdentifierClass, "/\\", 0, nullptr, -1, 1, 1, "\\x"},
        {"ab/", kOIIDIdentifierClass, "/\\", 2, "ab", 0, -1, 0, "ab|"},
        {"ab/cd", kOIIDIdentifierClass, "/\\", 2, "ab", 0, 3, 3, "ab|cd"},
        {"ab?cd", kOIIDIdentifierClass, "/\\", 3, "ab?cd", 0, 2, 2, "ab?cd"},
        {"ab\x80", kOIIDIdentifierClass, "/\\", 3, "ab\x80", 0, 2, 2, "ab\x80"},
        {"?", kOIIDIdentifierClass, "/\\", 3, "?", 0, 0, 0, "?"},
        // Terminators are looked for before the class.
        {"a/b;c", kOIIDObjectClass, ";", 2, "a/b", 0, 4, 4, "a/b|c"},
        {"a;b", kOIIDAuthorityClass, ";", 2, "a", 0, 2, 2, "a|b"},
        // No terminators: only the end of the text or a foreign character stops the scan.
        {"ab/c", kOIIDObjectClass, "", 1, "ab/c", 0, -1, 0, "ab/c"},
        {"ab;c", kOIIDIdentifierClass, nullptr, 3, "ab;c", 0, 2, 2, "ab;c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
        std::unique_ptr<Buffer> buffer;
        if (c.text != nullptr) buffer = std::make_unique<Buffer>(c.text);
        char* text = buffer ? buffer->Data() : nullptr;
        char* part = text;
        char* rest = text;
        int32_t stop = -7;
        EXPECT_EQ(c.status, ScanOIIDPart(text, c.classChars, c.terminators, &part, &rest, &stop));
        EXPECT_EQ(c.stop, stop);
        if (!buffer) {
            EXPECT_EQ(nullptr, part);
            EXPECT_EQ(nullptr, rest);
            continue;
        }
        EXPECT_EQ(c.partOffset, part == nullptr ? -1 : buffer->Offset(part));
        EXPECT_EQ(c.restOffset, rest == nullptr ? -1 : buffer->Offset(rest));
        if (part != nullptr) {
            EXPECT_STREQ(c.part, part);
        }
        EXPECT_EQ(Nuls(c.after), buffer->Bytes());
    }
}

}  // namespace
