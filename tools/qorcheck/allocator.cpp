/*
 * Hands out malloc blocks and keeps a record of each in blocks_, so that leaks and bad frees can
 * be told afterwards. Alloc, Realloc and Free come down to Take, which adds a record, and Give,
 * which marks it freed or writes a problem to badFrees_. Problems joins those texts with the
 * blocks still live. lock_ is not recursive: Describe takes no lock itself and is called with it
 * held, and code holding it must not call LiveSize or another method that locks.
 */
#include "allocator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qorcheck {

namespace {

constexpr unsigned char kFreedPattern = 0xDD;

std::string Address(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

}  // namespace

CountingAllocator::~CountingAllocator() {
    // Give never returns memory to the system, so each record, freed or not, still has its memory
    // to release here.
    for (auto& [start, block] : blocks_) std::free(const_cast<unsigned char*>(start));
}

HRESULT STDMETHODCALLTYPE CountingAllocator::QueryInterface(REFIID riid, void** out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IMalloc)) return E_NOINTERFACE;
    *out = static_cast<IMalloc*>(this);
    AddRef();
    return S_OK;
}

// The checker owns the allocator: the count only tells whether a module gave back what it took.
ULONG STDMETHODCALLTYPE CountingAllocator::AddRef() { return static_cast<ULONG>(++refs_); }
ULONG STDMETHODCALLTYPE CountingAllocator::Release() { return static_cast<ULONG>(--refs_); }

void* CountingAllocator::Take(size_t size) {
    // Never a block of no bytes: each block has an address of its own.
    auto* start = static_cast<unsigned char*>(std::malloc(size == 0 ? 1 : size));
    // A failed malloc leaves no record and uses up no serial number.
    if (start == nullptr) return nullptr;
    std::lock_guard<std::mutex> held(lock_);
    // The address cannot be a key already, since freed blocks stay allocated; the assignment
    // therefore never replaces an older record.
    blocks_[start] = Block{size, ++serial_, during_};
    return start;
}

void CountingAllocator::Give(void* block, const char* how) {
    auto* start = static_cast<unsigned char*>(block);
    std::lock_guard<std::mutex> held(lock_);
    auto found = blocks_.find(start);
    if (found != blocks_.end()) {
        if (found->second.freed) {
            badFrees_.push_back(Describe(found->second) + " freed twice (" + how + " again during " + during_ + ")");
            return;
        }
        found->second.freed = true;
        // Only the size asked for is filled: a block of 0 bytes has one real byte, which stays as
        // it is.
        std::memset(start, kFreedPattern, found->second.size);
        return;
    }
    // An address inside a block is what freeing a qor string by its text, not its block, gives.
    auto after = blocks_.upper_bound(start);
    // The nearest block starting below the address is the one that could contain it. With a block
    // of 32 bytes at 0x1000, freeing 0x1004 finds offset 4 and names that block; 0x1020 is offset
    // 32, past its end, and is reported as never given.
    if (after != blocks_.begin()) {
        auto before = std::prev(after);
        const size_t offset = static_cast<size_t>(start - before->first);
        if (offset < before->second.size) {
            badFrees_.push_back(std::string(how) + " of " + Address(block) + " during " + during_ + ", " + std::to_string(offset) +
                                " bytes into " + Describe(before->second) + ": not the start of a block");
            return;
        }
    }
    badFrees_.push_back(std::string(how) + " of " + Address(block) + " during " + during_ + ": a block this allocator never gave");
}

void* STDMETHODCALLTYPE CountingAllocator::Alloc(SIZE_T size) { return Take(size); }

void* STDMETHODCALLTYPE CountingAllocator::Realloc(void* block, SIZE_T size) {
    if (block == nullptr) return Take(size);
    const long long old = LiveSize(block);
    // The block is unknown or already freed. Give is called for the problem it records, and
    // nothing is reallocated.
    if (old < 0) {
        Give(block, "Realloc");
        return nullptr;
    }
    if (size == 0) {
        Give(block, "Realloc to 0 bytes");
        return nullptr;
    }
    // The block moves even when it shrinks, so a pointer kept to the old one then sees the freed
    // pattern. If no memory is left, the old block stays live and the caller's.
    void* moved = Take(size);
    if (moved == nullptr) return nullptr;
    // The smaller size is copied: 16 bytes when growing from 16 to 40, and 16 when shrinking from
    // 40 to 16. This must come before Give, which overwrites the old block.
    std::memcpy(moved, block, static_cast<size_t>(old) < size ? static_cast<size_t>(old) : size);
    Give(block, "Realloc");
    return moved;
}

void STDMETHODCALLTYPE CountingAllocator::Free(void* block) {
    if (block == nullptr) return;
    Give(block, "Free");
}

SIZE_T STDMETHODCALLTYPE CountingAllocator::GetSize(void* block) {
    const long long size = LiveSize(block);
    // A null, unknown or freed block gives the largest SIZE_T.
    return size < 0 ? static_cast<SIZE_T>(-1) : static_cast<SIZE_T>(size);
}

int STDMETHODCALLTYPE CountingAllocator::DidAlloc(void* block) {
    if (block == nullptr) return -1;
    return LiveSize(block) >= 0 ? 1 : 0;
}

void CountingAllocator::During(std::string call) {
    std::lock_guard<std::mutex> held(lock_);
    during_ = std::move(call);
}

void CountingAllocator::Note(std::string problem) {
    std::lock_guard<std::mutex> held(lock_);
    badFrees_.push_back(std::move(problem));
}

long long CountingAllocator::LiveSize(const void* block) const {
    std::lock_guard<std::mutex> held(lock_);
    auto found = blocks_.find(static_cast<const unsigned char*>(block));
    if (found == blocks_.end() || found->second.freed) return -1;
    return static_cast<long long>(found->second.size);
}

size_t CountingAllocator::LiveBlocks() const {
    std::lock_guard<std::mutex> held(lock_);
    size_t live = 0;
    for (const auto& [start, block] : blocks_) live += block.freed ? 0 : 1;
    return live;
}

size_t CountingAllocator::BlocksGiven() const {
    std::lock_guard<std::mutex> held(lock_);
    // Records are never erased, so freed blocks count too.
    return blocks_.size();
}

std::string CountingAllocator::Describe(const Block& block) const {
    return "block #" + std::to_string(block.serial) + " (" + std::to_string(block.size) + " bytes, taken during " + block.during +
           ")";
}

std::vector<std::string> CountingAllocator::Problems() const {
    std::lock_guard<std::mutex> held(lock_);
    std::vector<std::string> problems;
    std::vector<const Block*> live;
    for (const auto& [start, block] : blocks_) {
        if (!block.freed) live.push_back(&block);
    }
    if (!live.empty()) {
        std::string text = std::to_string(live.size()) + (live.size() == 1 ? " block never freed: " : " blocks never freed: ");
        // The first three live blocks are named in address order, which need not be the order they
        // were taken in; the serial numbers tell that.
        for (size_t i = 0; i < live.size() && i < 3; ++i) text += (i == 0 ? "" : ", ") + Describe(*live[i]);
        if (live.size() > 3) text += ", ...";
        problems.push_back(text);
    }
    problems.insert(problems.end(), badFrees_.begin(), badFrees_.end());
    return problems;
}

}  // namespace qorcheck
