// The System Manager's four OIID decodings of one identifier that has all four parts. Each call
// writes its trace line (to the null device, like every case that is not named .../pipe).
#include <benchmark/benchmark.h>

#include "qor/object.h"
#include "run_case.h"
#include "system_registry.h"

using namespace qorbench;

namespace {

const std::basic_string<OLECHAR>& Oiid() {
    static const auto text = Ole(
        "qor://docs.example.com/dcba4567-8901-2345-6789-122232425623/abcd4567-8901-2345-6789-122232425690/"
        "type=34;guid=01234567-8901-2345-6789-122232425625");
    return text;
}

template <typename Decode>
void BM_OIID(benchmark::State& state, Decode decode) {
    qor::ComPtr<IqorOIID> oiid;
    if (SystemRegistry::Manager()->QueryInterface(IID_IqorOIID, oiid.PutVoid()) != S_OK) {
        return state.SkipWithError("no IqorOIID");
    }
    const OLECHAR* text = Oiid().c_str();
    RunCase(state, [&] { return decode(oiid.Get(), text); });
}

bool DocSpaceId(IqorOIID* oiid, const OLECHAR* text) {
    GUID id;
    return oiid->GetDocSpaceId(text, &id) == S_OK;
}
bool SystemId(IqorOIID* oiid, const OLECHAR* text) {
    GUID id;
    return oiid->GetSystemId(text, &id) == S_OK;
}
bool Guid(IqorOIID* oiid, const OLECHAR* text) {
    GUID id;
    return oiid->GetGuid(text, &id) == S_OK;
}
bool ObjectIdText(IqorOIID* oiid, const OLECHAR* text) {
    qor::QorString object(&Allocator());
    return oiid->GetObjectIdText(text, object.Put()) == S_OK;
}

BENCHMARK_CAPTURE(BM_OIID, GetDocSpaceId, DocSpaceId)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OIID, GetSystemId, SystemId)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OIID, GetGuid, Guid)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OIID, GetObjectIdText, ObjectIdText)->Unit(benchmark::kMicrosecond);

}  // namespace
