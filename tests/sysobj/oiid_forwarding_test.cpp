// The System Object's IqorOIID: every decoding is its owner's, results and values unchanged.
#include <gtest/gtest.h>

#include "capture_stdout.h"
#include "system_fixture.h"

namespace {

using namespace qortest;

using OIIDForwarding = SystemObjectTest;

// One decoding's outcome: the result code, what the out argument holds afterwards, and the
// trace lines the call wrote.
struct Outcome {
    HRESULT hr;
    // Holds the GUID as text for methods 0 to 2. For method 3 it holds the narrowed string,
    // "untouched" if the pointer was not written, or nothing if it was set to null.
    std::string value;
    std::string trace;
};

// Differs from GUID_NULL, so an identifier the call left alone can be told from one it cleared.
constexpr GUID kSentinel = {0x5A5A5A5A, 0x5A5A, 0x5A5A, {0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A}};

// The method number picks the operation: 0 GetDocSpaceId, 1 GetSystemId, 2 GetGuid, 3
// GetObjectIdText. The table of trace lines in the first test is indexed by the same numbers, so
// the two orders must stay in step.
Outcome Decode(IqorOIID* oiid, int method, const OLECHAR* text, bool nullOut, IMalloc* allocator) {
    Outcome o{};
    if (method == 3) {
        // The variable's own address serves as the sentinel: it is not null, and no allocated
        // string can have it while the variable lives.
        OLECHAR* object = reinterpret_cast<OLECHAR*>(&object);
        o.trace = CaptureStdout([&] { o.hr = oiid->GetObjectIdText(text, nullOut ? nullptr : &object); });
        if (object == reinterpret_cast<OLECHAR*>(&object)) {
            o.value = "untouched";
        } else if (object != nullptr) {
            for (const OLECHAR* p = object; *p != 0; ++p) o.value.push_back(static_cast<char>(*p));
            // Must be the allocator the decoder took the string from; a string left unfreed would
            // show in the fixture's LiveBlocks check at TearDown.
            QOR_FREE_STRING(allocator, object);
        }
        return o;
    }
    GUID id = kSentinel;
    GUID* out = nullOut ? nullptr : &id;
    o.trace = CaptureStdout([&] {
        o.hr = method == 0 ? oiid->GetDocSpaceId(text, out) : method == 1 ? oiid->GetSystemId(text, out) : oiid->GetGuid(text, out);
    });
    // With a null out argument the local is never passed, so this gives the sentinel's text for
    // the direct and the forwarded call alike.
    o.value = GuidText(id);
    return o;
}

// Drops the System Object's own line from a trace, which must come first.
std::string AfterFirstLine(const std::string& trace, const char* first) {
    EXPECT_EQ(0u, trace.find(first)) << trace;
    return trace.substr(std::strlen(first));
}

TEST_F(OIIDForwarding, DecodesExactlyAsTheOwnerDoes) {
    void* out = nullptr;
    // The manager is asked for its own IqorOIID, so one pointer serves both as the System Object's
    // owner and as the decoder to compare with.
    ASSERT_EQ(S_OK, qorConnectSystemManager(0, 0, &allocator, 1000, nullptr, &IID_IqorOIID, &out));
    auto* manager = static_cast<IqorOIID*>(out);
    IqorSystem* system = Make(manager);
    ASSERT_NE(nullptr, system);
    auto* forwarded = Query<IqorOIID>(system, IID_IqorOIID);
    ASSERT_NE(nullptr, forwarded);

    const OleString texts[] = {
        Ole("qor://host.example/dcba4567-8901-2345-6789-122232425623/abcd4567-8901-2345-6789-122232425690/1000034"),
        Ole("qor://host.example/01234567-8901-2345-6789-122232425623/01234567-8901-2345-6789-122232425690/"
            "type=34;guid=01234567-8901-2345-6789-122232425625"),
        Ole("qor://host/dcba4567-8901-2345-6789-12223242562x/abcd4567/1"),
        Ole("qor:///only-a-system"),
        Ole("not an oiid"),
        Ole(""),
    };
    const char* systemLines[] = {
        "Debug: Call to CqorSystemObject::IqorOIID::GetDocSpaceId\n",
        "Debug: Call to CqorSystemObject::IqorOIID::GetSystemId\n",
        "Debug: Call to CqorSystemObject::IqorOIID::GetObjectId\n",
        "Debug: Call to CqorSystemObject::IqorOIID::GetObjectIDText\n",
    };
    for (int method = 0; method < 4; ++method) {
        // The bound is inclusive on purpose: the six texts are indices 0 to 5, and index 6 stands
        // for a null text. With four methods and two kinds of out argument that makes 4 * 7 * 2 =
        // 56 comparisons.
        for (size_t t = 0; t <= std::size(texts); ++t) {
            for (bool nullOut : {false, true}) {
                const OLECHAR* text = t < std::size(texts) ? texts[t].c_str() : nullptr;
                SCOPED_TRACE("method " + std::to_string(method) + ", text " + std::to_string(t) + (nullOut ? ", null out" : ""));
                const Outcome direct = Decode(manager, method, text, nullOut, &allocator);
                const Outcome through = Decode(forwarded, method, text, nullOut, &allocator);
                EXPECT_EQ(direct.hr, through.hr);
                EXPECT_EQ(direct.value, through.value);
                // The forwarded trace must be the System Object's line followed by exactly what
                // the owner writes when called directly.
                EXPECT_EQ(direct.trace, AfterFirstLine(through.trace, systemLines[method]));
            }
        }
    }
    // Two of the answers, so that agreement is not agreement on nothing.
    EXPECT_EQ("abcd4567-8901-2345-6789-122232425690", Decode(forwarded, 0, texts[0].c_str(), false, &allocator).value);
    // The object part of this text is "type=34;guid=...", and the answer stops before the
    // semicolon.
    EXPECT_EQ("type=34", Decode(forwarded, 3, texts[1].c_str(), false, &allocator).value);
    // Gives back only the test's own reference; the System Object keeps one on its owner until the
    // fixture releases it.
    manager->Release();
}

TEST_F(OIIDForwarding, QueryInterfaceThroughItAnswersForTheSystemObject) {
    void* out = nullptr;
    // The owner does offer IqorSystemManager, which gives the refusal at the end its meaning: the
    // query was not passed on to the owner.
    ASSERT_EQ(S_OK, qorConnectSystemManager(0, 0, &allocator, 1000, nullptr, &IID_IqorSystemManager, &out));
    auto* manager = static_cast<IqorSystemManager*>(out);
    IqorSystem* system = Make(manager);
    auto* oiid = Query<IqorOIID>(system, IID_IqorOIID);
    ASSERT_NE(nullptr, oiid);
    void* primary = nullptr;
    ASSERT_EQ(S_OK, oiid->QueryInterface(IID_IqorSystem, &primary));
    EXPECT_EQ(static_cast<void*>(system), primary);
    static_cast<IUnknown*>(primary)->Release();
    EXPECT_EQ(E_NOINTERFACE, oiid->QueryInterface(IID_IqorSystemManager, &primary));  // not the owner's
    manager->Release();
}

// An owner without a decoder: the interface is not offered, and its operations, reached all the
// same, answer that they are not supported.
TEST_F(OIIDForwarding, WithoutTheOwnersDecoderNothingIsDecoded) {
    IqorSystem* system = Make();
    ASSERT_NE(nullptr, system);
    // Starts as a non-null value, so the null expected below proves that the refused query cleared
    // it.
    void* out = &out;
    EXPECT_EQ(E_NOINTERFACE, system->QueryInterface(IID_IqorOIID, &out));
    EXPECT_EQ(nullptr, out);
    // A plain cast reaches the interface that QueryInterface refuses. It adds no reference, so
    // there is nothing to release here.
    IqorOIID* oiid = static_cast<CqorSystemObject*>(system);
    const OleString text = Ole("qor://h/dcba4567-8901-2345-6789-122232425623/abcd4567-8901-2345-6789-122232425690/1");
    for (int method = 0; method < 4; ++method) {
        const Outcome o = Decode(oiid, method, text.c_str(), false, &allocator);
        EXPECT_EQ(QORRC_NOT_SUPPORTED, o.hr) << method;
        EXPECT_EQ(method == 3 ? "untouched" : GuidText(kSentinel), o.value) << method;
    }
}

}  // namespace
