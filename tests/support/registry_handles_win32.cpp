#include "registry_fixture.h"

namespace qortest {
// The real registry keeps no count a process can ask for.
long PlatformOpenRegistryHandles() { return -1; }
}  // namespace qortest
