// The library a fixture module needs, built where no loader looks for it.
#include "qor/qor.h"

QOR_EXPORT int QorregFixtureDependency() { return 1; }
