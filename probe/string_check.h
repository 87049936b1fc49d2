// The qor string held against an OLE Automation string of the same text: the two must be laid out
// alike, byte for byte from the length word to the terminator.
#pragma once

#include "qor/qor.h"

namespace qorprobe {

// Prints the first difference and answers false. A failure here ends the program at once, with
// nothing released.
bool CheckStringLayout(IMalloc* allocator);

}  // namespace qorprobe
