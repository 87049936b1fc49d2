// The OIID tests: two OIID texts decoded by the System Manager (rows 1 to 4) and again by the
// System, which forwards to the System Manager that connected it (rows 5 to 8).
#pragma once

#include "interfaces.h"

namespace qorprobe {

enum class OIIDSide { SystemManager, System };

// Runs the four rows of one side on held.oiid; false after a failure has been printed (the
// caller aborts). Failures on the System's side are described by the System.
bool RunOIIDRows(Interfaces& held, OIIDSide side);

}  // namespace qorprobe
