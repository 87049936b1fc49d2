/*
 * Each accessor returns its own static KeptVersion, so setting one for testing leaves the other
 * two unchanged.
 */
#include "platform_version.h"

namespace qor {

KeptVersion& ValueReadVersion() {
    static KeptVersion version;
    return version;
}

KeptVersion& ValueWriteVersion() {
    static KeptVersion version;
    return version;
}

KeptVersion& LoaderVersion() {
    static KeptVersion version;
    return version;
}

}  // namespace qor
