// A kernel object's handle (a process, a pipe, a file, a mutex) owned with the kit's handle
// owner: closed when the owner goes or takes another.
#pragma once

#include "qor/object.h"

namespace qorreg {

struct KernelHandleTraits {
    using Handle = HANDLE;
    static HANDLE Empty() noexcept { return nullptr; }
    static void Close(HANDLE handle) noexcept { CloseHandle(handle); }
};
using KernelHandle = qor::UniqueHandle<KernelHandleTraits>;

// What a call that answers INVALID_HANDLE_VALUE on failure (CreateFileW) gave, as an owner:
// empty on that failure.
inline KernelHandle Owned(HANDLE handle) noexcept { return KernelHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle); }

}  // namespace qorreg
