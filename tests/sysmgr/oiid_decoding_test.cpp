// The System Manager's IqorOIID: identifiers and object text decoded from OIID text.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "capture_stdout.h"
#include "counting_allocator.h"
#include "ole_text.h"
#include "qor/qor.h"

namespace {

using qortest::CaptureStdout;
using qortest::Ole;
using Text = std::basic_string<OLECHAR>;

// These lines have no leading tab, unlike those of the System Manager's other methods.
constexpr char kDocSpaceLine[] = "Debug: Call to CqorSystemManager::IqorOIID::GetDocSpaceId\n";
constexpr char kSystemLine[] = "Debug: Call to CqorSystemManager::IqorOIID::GetSystemId\n";
constexpr char kGuidLine[] = "Debug: Call to CqorSystemManager::IqorOIID::GetGuid\n";
constexpr char kObjectLine[] = "Debug: Call to CqorSystemManager::IqorxOIID::GetObjectIdText\n";

// The identifiers of one OIID differ from each other, if only in their last digits, so a method
// that decodes the wrong part fails the comparison.
constexpr char kSys1[] = "dcba4567-8901-2345-6789-122232425623";
constexpr char kDoc1[] = "abcd4567-8901-2345-6789-122232425690";
constexpr char kSys2[] = "01234567-8901-2345-6789-122232425623";
constexpr char kDoc2[] = "01234567-8901-2345-6789-122232425690";
constexpr char kGuid2[] = "01234567-8901-2345-6789-122232425625";

// What is in an out identifier that must be left alone.
constexpr GUID kUntouched = {0x5A5A5A5A, 0x5A5A, 0x5A5A, {0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A}};

// Two character arrays cannot be joined with +; making the first a std::string allows S("j;guid=")
// + kGuid2.
std::string S(const std::string& s) { return s; }

// A method's expected answer: the result code and, on success, the identifier as plain text or
// the object text.
struct Answer {
    // The value is compared only when this is S_OK. For other codes the tests check what the
    // method did to the out argument.
    HRESULT hr;
    std::string value;
};
Answer Ok(const std::string& value) { return {S_OK, value}; }
Answer Fails(HRESULT hr) { return {hr, ""}; }

struct DecodeCase {
    const char* name;
    std::optional<Text> oiid;  // nullopt: a null OIID
    // One text goes through all four methods, because a text that is bad for one can be good for
    // another.
    Answer docSpace, system, guid, object;
};

Text Oiid(const std::string& narrow) { return Ole(narrow.c_str()); }

class OIIDDecoding : public testing::Test {
protected:
    void SetUp() override {
        void* out = nullptr;
        ASSERT_EQ(S_OK, qorConnectSystemManager(0, 0, &allocator_, 1000, nullptr, &IID_IqorOIID, &out));
        oiid_ = static_cast<IqorOIID*>(out);
        // Blocks the System Manager holds for itself form the base that later counts are measured
        // from.
        baseBlocks_ = allocator_.LiveBlocks();
    }
    void TearDown() override {
        // TearDown also runs after a failed SetUp, when there is no interface to release. The
        // release has to precede the two checks, since the System Manager holds a reference to the
        // allocator until then.
        if (oiid_ != nullptr) oiid_->Release();
        EXPECT_EQ(0, allocator_.LiveBlocks());
        EXPECT_EQ(1, allocator_.References());
    }

    // Calls one identifier method; checks its trace line and that a failure left the
    // identifier untouched.
    template <typename Method>
    void ExpectId(Method method, const char* line, const OLECHAR* text, const Answer& expected, const char* what) {
        SCOPED_TRACE(what);
        // The pattern differs from every expected identifier, so a write on failure, even a
        // partial one, shows up.
        GUID id = kUntouched;
        HRESULT hr = S_OK;
        EXPECT_EQ(line, CaptureStdout([&] { hr = (oiid_->*method)(text, &id); }));
        EXPECT_EQ(expected.hr, hr);
        if (expected.hr == S_OK) {
            EXPECT_EQ(expected.value, qortest::GuidText(id));
        } else {
            EXPECT_EQ(0, std::memcmp(&id, &kUntouched, sizeof id)) << "identifier written on failure";
        }
    }

    void ExpectObjectText(const OLECHAR* text, const Answer& expected) {
        SCOPED_TRACE("GetObjectIdText");
        OLECHAR stale[] = {'x', 0};
        // On failure the text must become null, whereas the identifier methods leave their
        // argument alone. Starting from a non-null pointer tells the two apart.
        OLECHAR* result = stale;
        HRESULT hr = S_OK;
        EXPECT_EQ(kObjectLine, CaptureStdout([&] { hr = oiid_->GetObjectIdText(text, &result); }));
        EXPECT_EQ(expected.hr, hr);
        if (expected.hr != S_OK) {
            EXPECT_EQ(nullptr, result);
            // A failed call must also free whatever it had allocated on the way.
            EXPECT_EQ(baseBlocks_, allocator_.LiveBlocks());
            return;
        }
        ASSERT_NE(nullptr, result);
        EXPECT_EQ(Ole(expected.value.c_str()), Text(result));
        const auto n = static_cast<uint32_t>(expected.value.size());
        // The comparison above stops at the terminator; this one checks the count stored with the
        // string, and both must agree.
        EXPECT_EQ(n, QOR_GET_STRING_CHAR_COUNT(result));
        // One qor string block, from the allocator the client gave the System Manager.
        EXPECT_EQ(baseBlocks_ + 1, allocator_.LiveBlocks());
        // The block starts 4 bytes before the text and ends with a 2-byte terminator. For
        // "1000034" that is 4 + 7 * 2 + 2 = 20 bytes.
        EXPECT_EQ(static_cast<SIZE_T>(2 * n + 6), allocator_.GetSize(reinterpret_cast<unsigned char*>(result) - 4));
        // The string belongs to the caller, who must free it through the same allocator.
        QOR_FREE_STRING(&allocator_, result);
        EXPECT_EQ(baseBlocks_, allocator_.LiveBlocks());
    }

    qortest::CountingAllocator allocator_;
    IqorOIID* oiid_ = nullptr;
    int baseBlocks_ = 0;
};

TEST_F(OIIDDecoding, AnswersEachCaseWithItsResultCode) {
    const std::string host = "qor://docs.example.com/";
    const std::string first = host + kSys1 + "/" + kDoc1 + "/1000034";
    const std::string second = host + kSys2 + "/" + kDoc2 + "/type=34;guid=" + kGuid2;
    const std::string path = host + kSys1 + "/" + kDoc1 + "/";  // 97 characters

    // Past the 255th character nothing is read: the object part is cut, the parameter lost, and
    // identifier text that reaches over the limit is no longer a whole identifier.
    const std::string longObject = path + std::string(300, 'x') + ";guid=" + kGuid2;
    // The filler is 255 - 97 - 6 - 20 = 132 characters long. Path, filler and ";guid=" take 235,
    // so just 20 of the identifier's 36 characters lie within the limit.
    const std::string guidOverLimit = path + std::string(255 - path.size() - 6 - 20, 'x') + ";guid=" + kGuid2;
    // No separator follows the authority within the first 255 characters, so this fails like an
    // authority without one.
    const std::string authorityOverLimit = "qor://" + std::string(300, 'a') + "/" + kSys1;

    // A unit the single-byte conversion cannot represent ends the text; one it can represent but
    // that no class holds cuts the part it is in.
    Text wideUnit = Oiid(path + "ob");
    // The guid parameter behind this unit is lost with the rest of the text, so GetGuid finds
    // nothing while the object part keeps "ob".
    wideUnit += static_cast<OLECHAR>(0x4E00);
    wideUnit += Oiid(S("j;guid=") + kGuid2);
    Text latinUnit = Oiid(path + "ob");
    latinUnit += static_cast<OLECHAR>(0xE9);
    latinUnit += Oiid(S("j;guid=") + kGuid2);

    // A part that is absent is not found; a part that is there but is no plain identifier is a bad
    // URL. When the scheme or authority is already wrong, only GetDocSpaceId says bad URL and the
    // other three answer invalid argument.
    const Answer notFound = Fails(QORRC_ITEM_NOT_FOUND);
    const Answer badUrl = Fails(QORRC_BAD_RESOURCE_URL);
    const Answer invalid = Fails(E_INVALIDARG);
    // The methods look only at the part they need: with a broken system part the document space is
    // still decoded, and with a braced document space so is the system part.
    const DecodeCase cases[] = {
        {"first OIID of the integration test", Oiid(first), Ok(kDoc1), Ok(kSys1), notFound, Ok("1000034")},
        {"second OIID of the integration test", Oiid(second), Ok(kDoc2), Ok(kSys2), Ok(kGuid2), Ok("type=34")},
        {"null OIID", std::nullopt, invalid, invalid, invalid, invalid},
        {"empty text", Oiid(""), badUrl, invalid, invalid, invalid},
        {"no scheme", Oiid(S("//docs.example.com/") + kSys1 + "/" + kDoc1 + "/1"), badUrl, invalid, invalid, invalid},
        {"authority without its separator", Oiid("qor://docs.example.com"), badUrl, invalid, invalid, invalid},
        {"system part not GUID text", Oiid(host + "1000034/" + kDoc1 + "/o"), Ok(kDoc1), badUrl, notFound, Ok("o")},
        {"ends after the system part", Oiid(host + kSys1), notFound, Ok(kSys1), notFound, notFound},
        {"ends after the document-space separator", Oiid(path), Ok(kDoc1), Ok(kSys1), notFound, notFound},
        {"guid parameter without an object part", Oiid(path + ";guid=" + kGuid2), Ok(kDoc1), Ok(kSys1), Ok(kGuid2), notFound},
        {"guid parameter braced", Oiid(path + "o;guid={" + kGuid2 + "}"), Ok(kDoc1), Ok(kSys1), badUrl, Ok("o")},
        {"document-space part braced", Oiid(host + kSys1 + "/{" + kDoc1 + "}/o"), badUrl, Ok(kSys1), notFound, notFound},
        {"plain form with short groups", Oiid(host + "1-2-3-0405-060708090a0b"), notFound,
         Ok("00000001-0002-0003-0405-060708090a0b"), notFound, notFound},
        {"object part holding slashes", Oiid(path + "a/b\\c&d=e"), Ok(kDoc1), Ok(kSys1), notFound, Ok("a/b\\c&d=e")},
        {"object part past 255 characters", Oiid(longObject), Ok(kDoc1), Ok(kSys1), notFound,
         Ok(std::string(255 - path.size(), 'x'))},
        {"guid value past 255 characters", Oiid(guidOverLimit), Ok(kDoc1), Ok(kSys1), badUrl,
         Ok(std::string(255 - path.size() - 26, 'x'))},
        {"authority past 255 characters", Oiid(authorityOverLimit), badUrl, invalid, invalid, invalid},
        {"unit above 255", wideUnit, Ok(kDoc1), Ok(kSys1), notFound, Ok("ob")},
        {"unit between 128 and 255", latinUnit, Ok(kDoc1), Ok(kSys1), notFound, Ok("ob")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The pointer stays valid through all four calls because the table owns the text.
        const OLECHAR* text = c.oiid ? c.oiid->c_str() : nullptr;
        ExpectId(&IqorOIID::GetDocSpaceId, kDocSpaceLine, text, c.docSpace, "GetDocSpaceId");
        ExpectId(&IqorOIID::GetSystemId, kSystemLine, text, c.system, "GetSystemId");
        ExpectId(&IqorOIID::GetGuid, kGuidLine, text, c.guid, "GetGuid");
        ExpectObjectText(text, c.object);
    }
}

TEST_F(OIIDDecoding, NullOutArgumentIsInvalidAfterTheTraceLine) {
    // This text has a good system part, so the null out argument is the only reason for
    // GetSystemId to fail.
    const Text text = Oiid(S("qor:///") + kSys1);
    HRESULT hr = S_OK;
    EXPECT_EQ(kDocSpaceLine, CaptureStdout([&] { hr = oiid_->GetDocSpaceId(text.c_str(), nullptr); }));
    EXPECT_EQ(E_INVALIDARG, hr);
    EXPECT_EQ(kSystemLine, CaptureStdout([&] { hr = oiid_->GetSystemId(text.c_str(), nullptr); }));
    EXPECT_EQ(E_INVALIDARG, hr);
    // Both arguments are null here, and the trace line must still come first.
    EXPECT_EQ(kGuidLine, CaptureStdout([&] { hr = oiid_->GetGuid(nullptr, nullptr); }));
    EXPECT_EQ(E_INVALIDARG, hr);
    EXPECT_EQ(kObjectLine, CaptureStdout([&] { hr = oiid_->GetObjectIdText(text.c_str(), nullptr); }));
    EXPECT_EQ(E_INVALIDARG, hr);
    EXPECT_EQ(baseBlocks_, allocator_.LiveBlocks());
}

TEST_F(OIIDDecoding, ObjectTextWithoutMemoryIsOutOfMemoryAndNull) {
    const Text text = Oiid(S("qor://h/") + kSys1 + "/" + kDoc1 + "/1000034");
    // The text itself is good, so the refused allocation alone decides the result.
    allocator_.FailAfter(0);
    ExpectObjectText(text.c_str(), Fails(E_OUTOFMEMORY));
    // A negative budget lifts the limit. The same interface must then succeed, which shows that
    // the failure left nothing broken behind.
    allocator_.FailAfter(-1);
    ExpectObjectText(text.c_str(), Ok("1000034"));
}

}  // namespace
