// On 32-bit Windows the entry and the interface methods are __stdcall: the callee takes its
// arguments off the stack. The call is made here by hand, with the stack pointer kept aside, so
// that a callee taking a different number of bytes is measured, not let loose on the caller's
// frame. On 64-bit Windows the caller cleans up and the calls are plain.
#include <cstdio>

#include "stack_call.h"

namespace qorcheck {

#if defined(__i386__)

namespace {

// Calls function with count 32-bit arguments (the first at the lowest address, as __stdcall and
// every convention of the platform place them) and answers what it returns in EAX; removed gets
// the bytes of arguments the callee took off the stack.
uint32_t CallStdcall(const void* function, const uint32_t* args, uint32_t count, uint32_t& removed) {
    uintptr_t result = reinterpret_cast<uintptr_t>(function);
    uint32_t left = 0;
    uint32_t remaining = count;
    __asm__ volatile(
        "movl %%esp, %%edi\n\t"           // the caller's stack pointer, restored whatever happens
        "leal 0(,%%ecx,4), %%edx\n\t"     // room for the arguments, the call made 16-byte aligned
        "subl %%edx, %%esp\n\t"
        "andl $-16, %%esp\n\t"
        "addl %%edx, %%esp\n\t"
        "movl %%esp, %%esi\n\t"           // where the stack stands before the arguments
        "1:\n\t"
        "testl %%ecx, %%ecx\n\t"
        "jz 2f\n\t"
        "decl %%ecx\n\t"
        "pushl (%%ebx,%%ecx,4)\n\t"
        "jmp 1b\n\t"
        "2:\n\t"
        "call *%%eax\n\t"
        "movl %%esi, %%edx\n\t"           // bytes of arguments still on the stack
        "subl %%esp, %%edx\n\t"
        "movl %%edi, %%esp\n\t"
        : "+a"(result), "=&d"(left), "+c"(remaining)
        : "b"(args)
        : "esi", "edi", "memory", "cc");
    removed = count * 4 - left;
    return static_cast<uint32_t>(result);
}

std::string Imbalance(const char* what, uint32_t removed, uint32_t expected) {
    if (removed == expected) return {};
    char text[200];
    std::snprintf(text, sizeof text,
                  "%s took %ld bytes of arguments off the stack, not the %u of its declared arguments (its arguments or its "
                  "calling convention differ from the interface's)",
                  what, static_cast<long>(static_cast<int32_t>(removed)), expected);
    return text;
}

uint32_t Word(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

const void* Slot(const void* object, int slot) {
    const void* const* table = *static_cast<const void* const* const*>(object);
    return table[slot];
}

}  // namespace

HRESULT CallEntry(QOR_GETSERVICEOBJECT entry, const EntryArguments& a, std::string& imbalance) {
    const uint32_t args[] = {a.context, Word(a.profile), Word(a.allocator), Word(a.owner), static_cast<uint32_t>(a.encoding),
                             Word(a.locale), Word(a.type), Word(a.id), Word(a.iid), Word(a.out)};
    uint32_t removed = 0;
    const void* function = reinterpret_cast<const void*>(entry);
    const auto hr = static_cast<HRESULT>(CallStdcall(function, args, 10, removed));
    imbalance = Imbalance("QOR_GetServiceObject", removed, sizeof args);
    return hr;
}

HRESULT CallScopeFactoryOperation1(IqorScopeFactory* factory, ULONG_PTR a1, ULONG_PTR a2, ULONG_PTR a3, ULONG_PTR a4,
                                   std::string& imbalance) {
    const uint32_t args[] = {Word(factory), a1, a2, a3, a4};
    uint32_t removed = 0;
    const auto hr = static_cast<HRESULT>(CallStdcall(Slot(factory, 3), args, 5, removed));
    imbalance = Imbalance("ScopeFactoryOperation1", removed, sizeof args);
    return hr;
}

HRESULT CallScopeFactoryOperation2(IqorScopeFactory* factory, ULONG_PTR a1, ULONG_PTR a2, std::string& imbalance) {
    const uint32_t args[] = {Word(factory), a1, a2};
    uint32_t removed = 0;
    const auto hr = static_cast<HRESULT>(CallStdcall(Slot(factory, 4), args, 3, removed));
    imbalance = Imbalance("ScopeFactoryOperation2", removed, sizeof args);
    return hr;
}

#else

HRESULT CallEntry(QOR_GETSERVICEOBJECT entry, const EntryArguments& a, std::string& imbalance) {
    imbalance.clear();
    return entry(a.context, a.profile, a.allocator, a.owner, a.encoding, a.locale, a.type, a.id, a.iid, a.out);
}

HRESULT CallScopeFactoryOperation1(IqorScopeFactory* factory, ULONG_PTR a1, ULONG_PTR a2, ULONG_PTR a3, ULONG_PTR a4,
                                   std::string& imbalance) {
    imbalance.clear();
    return factory->ScopeFactoryOperation1(a1, a2, a3, a4);
}

HRESULT CallScopeFactoryOperation2(IqorScopeFactory* factory, ULONG_PTR a1, ULONG_PTR a2, std::string& imbalance) {
    imbalance.clear();
    return factory->ScopeFactoryOperation2(a1, a2);
}

#endif

}  // namespace qorcheck
