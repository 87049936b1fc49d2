#include "qor/platform.h"

// Windows NT family, version 6.2 build 9200: what the platform reports to programs without a
// compatibility manifest. The high bit is clear, so callers take their UTF-16 paths.
QOR_PLATFORM_API DWORD GetVersion() { return (9200u << 16) | (2u << 8) | 6u; }
