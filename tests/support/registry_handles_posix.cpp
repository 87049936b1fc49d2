/*
 * Passes on the platform layer's own count of open registry handles.
 */
#include "registry_fixture.h"

namespace qortest {
long PlatformOpenRegistryHandles() { return QorRegistryOpenHandleCount(); }
}  // namespace qortest
