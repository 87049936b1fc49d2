// The System Manager's four IqorOIID methods on any UTF-16 text, through the exported entry
// point as a client reaches them.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "oiid_parser.h"

using namespace qor;

namespace {

constexpr size_t kLimit = 255;  // characters of an OIID that are decoded

// An allocator that counts its blocks and refuses on demand.
class FuzzAllocator final : public IMalloc {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) return E_INVALIDARG;
        *out = nullptr;
        if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IMalloc)) return E_NOINTERFACE;
        *out = static_cast<IMalloc*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    void* STDMETHODCALLTYPE Alloc(SIZE_T cb) override {
        if (refusing) return nullptr;
        void* block = std::malloc(cb);
        if (block != nullptr) ++live;
        return block;
    }
    void* STDMETHODCALLTYPE Realloc(void*, SIZE_T) override { return nullptr; }
    void STDMETHODCALLTYPE Free(void* pv) override {
        if (pv == nullptr) return;
        --live;
        std::free(pv);
    }
    SIZE_T STDMETHODCALLTYPE GetSize(void*) override { return static_cast<SIZE_T>(-1); }
    int STDMETHODCALLTYPE DidAlloc(void*) override { return -1; }
    void STDMETHODCALLTYPE HeapMinimize() override {}

    std::atomic<int> live{0};
    bool refusing = false;
};

FuzzAllocator g_allocator;
IqorOIID* g_oiid = nullptr;
int g_baseBlocks = 0;

struct IdResult {
    HRESULT hr;
    GUID id;
};

struct Decoded {
    IdResult docSpace, system, guid;
    HRESULT objectHr;
    std::vector<OLECHAR> object;  // the object text on success
};

IdResult DecodeId(HRESULT (STDMETHODCALLTYPE IqorOIID::*method)(const OLECHAR*, GUID*), const OLECHAR* text) {
    IdResult r{S_OK, qorfuzz::kUntouched};
    r.hr = (g_oiid->*method)(text, &r.id);
    if (r.hr != S_OK) FUZZ_CHECK(qorfuzz::SameGuid(r.id, qorfuzz::kUntouched));
    return r;
}

bool InObjectClass(OLECHAR c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return c != 0 && c < 0x80 && std::strchr(kOIIDObjectClass, static_cast<char>(c)) != nullptr;
}

Decoded DecodeAll(const OLECHAR* text) {
    Decoded d;
    d.docSpace = DecodeId(&IqorOIID::GetDocSpaceId, text);
    d.system = DecodeId(&IqorOIID::GetSystemId, text);
    d.guid = DecodeId(&IqorOIID::GetGuid, text);

    OLECHAR stale = 0;
    OLECHAR* object = &stale;
    d.objectHr = g_oiid->GetObjectIdText(text, &object);
    if (d.objectHr != S_OK) {
        FUZZ_CHECK(object == nullptr);
        return d;
    }
    FUZZ_CHECK(object != nullptr);
    const uint32_t n = QOR_GET_STRING_CHAR_COUNT(object);
    FUZZ_CHECK(n <= kLimit);
    for (uint32_t i = 0; i < n; ++i) FUZZ_CHECK(InObjectClass(object[i]));
    FUZZ_CHECK(object[n] == 0);
    d.object.assign(object, object + n);
    QOR_FREE_STRING(&g_allocator, object);
    return d;
}

bool Same(const IdResult& a, const IdResult& b) { return a.hr == b.hr && qorfuzz::SameGuid(a.id, b.id); }
bool Same(const Decoded& a, const Decoded& b) {
    return Same(a.docSpace, b.docSpace) && Same(a.system, b.system) && Same(a.guid, b.guid) && a.objectHr == b.objectHr &&
           a.object == b.object;
}

bool OneOf(HRESULT hr, std::initializer_list<HRESULT> codes) { return std::find(codes.begin(), codes.end(), hr) != codes.end(); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Every call writes a trace line; keep the fuzzer's own output readable.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
    void* out = nullptr;
    if (qorConnectSystemManager(0, 0, &g_allocator, 1000, nullptr, &IID_IqorOIID, &out) != S_OK) std::abort();
    g_oiid = static_cast<IqorOIID*>(out);
    g_baseBlocks = g_allocator.live;  // the System Manager's locale
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<OLECHAR> units = qorfuzz::Units(data, size);
    const std::vector<OLECHAR> original = units;
    units.push_back(0);
    const std::vector<OLECHAR> text(units.begin(), units.end());  // exactly its size

    const Decoded d = DecodeAll(text.data());
    FUZZ_CHECK(text == units);  // the OIID is only read

    FUZZ_CHECK(OneOf(d.docSpace.hr, {S_OK, QORRC_BAD_RESOURCE_URL, QORRC_ITEM_NOT_FOUND}));
    for (const IdResult* r : {&d.system, &d.guid}) {
        FUZZ_CHECK(OneOf(r->hr, {S_OK, E_INVALIDARG, QORRC_BAD_RESOURCE_URL, QORRC_ITEM_NOT_FOUND}));
    }
    FUZZ_CHECK(OneOf(d.objectHr, {S_OK, E_INVALIDARG, QORRC_ITEM_NOT_FOUND}));

    // "Not an OIID" is one verdict, whichever method gives it.
    const bool notAnOIID = d.system.hr == E_INVALIDARG;
    FUZZ_CHECK(notAnOIID == (d.guid.hr == E_INVALIDARG));
    FUZZ_CHECK(notAnOIID == (d.objectHr == E_INVALIDARG));
    FUZZ_CHECK(!notAnOIID || d.docSpace.hr == QORRC_BAD_RESOURCE_URL);

    // The object text is taken verbatim from the first 255 characters.
    if (d.objectHr == S_OK) {
        const auto first = original.begin();
        const auto last = first + static_cast<std::ptrdiff_t>(std::min(original.size(), kLimit));
        FUZZ_CHECK(std::search(first, last, d.object.begin(), d.object.end()) != last);
    }

    // Past 255 characters nothing is read: the first 255 alone, in a block that ends right
    // after them without a terminator, decode the same.
    if (original.size() > kLimit) {
        const std::vector<OLECHAR> head(original.begin(), original.begin() + kLimit);
        FUZZ_CHECK(Same(DecodeAll(head.data()), d));
    }

    // Without memory for the result the object text fails and nothing else changes.
    g_allocator.refusing = true;
    OLECHAR stale = 0;
    OLECHAR* object = &stale;
    const HRESULT refused = g_oiid->GetObjectIdText(text.data(), &object);
    g_allocator.refusing = false;
    FUZZ_CHECK(object == nullptr);
    FUZZ_CHECK(refused == (d.objectHr == S_OK ? E_OUTOFMEMORY : d.objectHr));

    FUZZ_CHECK(g_allocator.live == g_baseBlocks);
    return 0;
}
