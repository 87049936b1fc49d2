#include "oiid_rows.h"

#include <cstdio>
#include <span>

#include "output.h"

namespace qorprobe {

namespace {

// Text A names a system, a document space and an object; text B an object type and a guid
// parameter. The host name is any; the decoding ignores it.
constexpr OLECHAR kTextA[] =
    OLESTR("qor://docs.example.org/dcba4567-8901-2345-6789-122232425623/abcd4567-8901-2345-6789-122232425690/1000034");
constexpr OLECHAR kTextB[] = OLESTR(
    "qor://docs.example.org/01234567-8901-2345-6789-122232425623/01234567-8901-2345-6789-122232425690/"
    "type=34;guid=01234567-8901-2345-6789-122232425625");

enum class Method { GetDocSpaceId, GetSystemId, GetGuid, GetObjectIdText };

// An identifier's expected line begins with ">\n" and so closes the retrieved value.
constexpr char kDocSpaceA[] = ">\n***> Actual =    <abcd4567-8901-2345-6789-122232425690>\n";
constexpr char kSystemA[] = ">\n***> Actual =    <dcba4567-8901-2345-6789-122232425623>\n";
constexpr char kGuidB[] = ">\n***> Actual =    <01234567-8901-2345-6789-122232425625>\n";
constexpr char kObjectB[] = "***> Actual =    <type=34>\n";

struct Row {
    const char* testing;
    Method method;
    const OLECHAR* text;
    const char* expected;
    // With the result code ("%x") on the System Manager's side, the System's description ("%s")
    // on the System's.
    const char* failure;
};

constexpr Row kManagerRows[] = {
    {"TESTING: SystemManager->GetDocSpaceId\n", Method::GetDocSpaceId, kTextA, kDocSpaceA,
     "ERROR: Failed SystemManager->GetDocSpaceId rc = <0x%x>\n"},
    {"TESTING: SystemManager->GetSystemId\n", Method::GetSystemId, kTextA, kSystemA,
     "ERROR: Failed SystemManager->GetSystemId rc = <0x%x>\n"},
    {"TESTING: SystemManager->GetGuid\n", Method::GetGuid, kTextB, kGuidB, "ERROR: Failed SystemManager->GetGuid rc = <0x%x>\n"},
    {"TESTING: SystemManager->GetObjectIdText\n", Method::GetObjectIdText, kTextB, kObjectB,
     "ERROR: Failed SystemManager->GetObjectIdText rc = <0x%x>\n"},
};

// Rows 7 and 8 report their failures under the System Manager's names, as clients know them.
constexpr Row kSystemRows[] = {
    {"TESTING: System->GetDocSpaceId\n", Method::GetDocSpaceId, kTextA, kDocSpaceA,
     "ERROR: Failed System->GetDocSpaceId rc = <%s>\n"},
    {"TESTING: System->GetSystemId\n", Method::GetSystemId, kTextA, kSystemA, "ERROR: Failed System->GetSystemId rc = <%s>\n"},
    {"TESTING: System->GetObjectGUID\n", Method::GetGuid, kTextB, kGuidB, "ERROR: Failed SystemManager->GetGuid rc = <%s>\n"},
    {"TESTING: System->GetObjectIdText\n", Method::GetObjectIdText, kTextB, kObjectB,
     "ERROR: Failed SystemManager->GetObjectIdText rc = <%s>\n"},
};

bool RunRow(Interfaces& held, OIIDSide side, const Row& row) {
    std::printf("%s", row.testing);
    qor::QorString oiid(held.allocator.Get());
    if (oiid.Assign(row.text) != S_OK) {
        std::printf("ERROR: Local IMalloc() failure\n");
        return false;
    }

    GUID id{};
    qor::QorString objectText(held.allocator.Get());
    HRESULT hr = S_OK;
    switch (row.method) {
        case Method::GetDocSpaceId: hr = held.oiid->GetDocSpaceId(oiid.Get(), &id); break;
        case Method::GetSystemId: hr = held.oiid->GetSystemId(oiid.Get(), &id); break;
        case Method::GetGuid: hr = held.oiid->GetGuid(oiid.Get(), &id); break;
        case Method::GetObjectIdText: hr = held.oiid->GetObjectIdText(oiid.Get(), objectText.Put()); break;
    }
    // The text was only the call's input: freed now, whichever way the row ends.
    oiid.Reset();
    if (hr != S_OK) {
        if (side == OIIDSide::SystemManager) {
            std::printf(row.failure, Hex(hr));
        } else {
            std::printf(row.failure, Describe(held.system.Get(), held.allocator.Get(), hr).c_str());
        }
        return false;
    }

    if (row.method == Method::GetObjectIdText) {
        std::printf("***> Retrieved = <%s>\n", Narrow(objectText.Get()).c_str());
    } else {
        std::printf("***> Retrieved = <");
        PrintGuid(id);
    }
    std::printf("%s", row.expected);
    return true;
}

}  // namespace

bool RunOIIDRows(Interfaces& held, OIIDSide side) {
    const std::span<const Row> rows = side == OIIDSide::SystemManager ? std::span<const Row>(kManagerRows) : kSystemRows;
    for (const Row& row : rows) {
        if (!RunRow(held, side, row)) return false;
    }
    return true;
}

}  // namespace qorprobe
