// The Windows registry is the platform's own: nothing more to say than its error numbers.
#include "messages.h"

namespace qorreg {

std::string PlatformStoreProblem() { return {}; }

}  // namespace qorreg
