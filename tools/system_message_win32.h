// The system's own message for one of its error numbers, as qorreg gives it: on one line, with the
// number after it ("The specified module could not be found. (error 126)").
#pragma once

#include <string>

#include "qor/platform.h"

namespace qorreg {

std::string SystemMessage(DWORD error);

}  // namespace qorreg
