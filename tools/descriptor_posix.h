// A file descriptor owned with the kit's handle owner: closed when the owner goes or takes another.
#pragma once

#include <unistd.h>

#include "qor/object.h"

namespace qorreg {

struct DescriptorTraits {
    using Handle = int;
    static int Empty() noexcept { return -1; }
    static void Close(int fd) noexcept { close(fd); }
};
using Descriptor = qor::UniqueHandle<DescriptorTraits>;

}  // namespace qorreg
