// The POSIX layer keeps the registry in a store file, and says why it refused one.
#include <algorithm>
#include <vector>

#include "messages.h"

namespace qorreg {

std::string PlatformStoreProblem() {
    const DWORD length = QorRegistryStoreProblem(nullptr, 0);
    if (length == 0) return {};
    std::vector<char> text(static_cast<size_t>(length) + 1);
    const DWORD now = QorRegistryStoreProblem(text.data(), static_cast<DWORD>(text.size()));
    return std::string(text.data(), std::min<size_t>(now, length));
}

}  // namespace qorreg
