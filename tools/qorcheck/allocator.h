// The allocator qorcheck hands a module: every block it gives is counted and named by the call
// during which it was taken, so that what a module never gives back, gives back twice or gives
// back without having taken it is seen. Freed blocks are kept (filled with a pattern) until the
// allocator goes, so that an address is never given twice and a second free of it is known.
#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "qor/object.h"

namespace qorcheck {

class CountingAllocator final : public IMalloc {
public:
    CountingAllocator() = default;
    ~CountingAllocator();
    CountingAllocator(const CountingAllocator&) = delete;
    CountingAllocator& operator=(const CountingAllocator&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    void* STDMETHODCALLTYPE Alloc(SIZE_T size) override;
    void* STDMETHODCALLTYPE Realloc(void* block, SIZE_T size) override;
    void STDMETHODCALLTYPE Free(void* block) override;
    SIZE_T STDMETHODCALLTYPE GetSize(void* block) override;
    int STDMETHODCALLTYPE DidAlloc(void* block) override;
    void STDMETHODCALLTYPE HeapMinimize() override {}

    // The call the blocks taken from now on are put down to ("QOR_GetServiceObject").
    void During(std::string call);
    // A problem with the allocator's blocks seen by whoever uses it.
    void Note(std::string problem);

    // The references on the allocator beyond the checker's own.
    int32_t References() const { return refs_.load() - 1; }
    // The size of a block the allocator gave and that is not freed, or -1.
    long long LiveSize(const void* block) const;
    size_t LiveBlocks() const;
    size_t BlocksGiven() const;
    // What went wrong so far, one text each: blocks not freed, freed twice, freed that were never
    // given, freed by an address inside a block.
    std::vector<std::string> Problems() const;

private:
    struct Block {
        size_t size;
        unsigned serial;
        std::string during;
        bool freed = false;
    };
    void* Take(size_t size);
    void Give(void* block, const char* how);
    std::string Describe(const Block& block) const;

    std::atomic<int32_t> refs_{1};  // the checker's own
    mutable std::mutex lock_;
    std::map<const unsigned char*, Block> blocks_;  // by start, freed ones too
    std::vector<std::string> badFrees_;
    std::string during_ = "the check";
    unsigned serial_ = 0;
};

}  // namespace qorcheck
