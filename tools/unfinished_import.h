// Before a command does anything else: an import that did not finish (its process was killed, or
// the registry failed and its writes could not be taken out at once) is undone, and qorreg says
// so. A record is an unfinished import's only while no qorreg holds the writers' lock: the lock
// is held from an import's record to its end.
#pragma once

#include "writer_lock.h"

namespace qorreg {

// Undoes what an unfinished import left, when there is one. kOk, or kFailed when the command
// writes and the import's leftovers could not be taken out (a reading command goes on, told what
// is left). held is the writers' lock when the caller holds it already.
int FinishUnfinishedImport(bool writing, WriterLock* held = nullptr);

}  // namespace qorreg
