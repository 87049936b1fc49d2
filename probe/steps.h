// The test's steps, in the order it runs them. Each answers false after printing its failure; the
// caller then aborts, releasing what is held. Every pointer obtained lands in its holder of Interfaces.
#pragma once

#include "interfaces.h"

namespace qorprobe {

// Connects the System Manager and decodes the two OIID texts with it.
bool ConnectSystemManager(Interfaces& held);
// Takes the first installed system from the System Manager's enumeration and keeps its
// IqorSystem; the System Manager itself is released, the System holds it from then on.
bool TakeFirstSystem(Interfaces& held);
// The System's interfaces: IqorSystem again, IqorScopeFactory (a refusal is reported and passed
// over) and IqorOIID, with which the OIID texts are decoded once more.
bool CheckSystemInterfaces(Interfaces& held);
// The System's properties: its OIID prefix, update flag and display name.
bool CheckProperties(Interfaces& held);
// The System's document spaces: the first one, kept to the end, then all of them in batches.
bool CheckDocSpaces(Interfaces& held);

}  // namespace qorprobe
