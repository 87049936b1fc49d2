#include "unfinished_import.h"

#include "import_record.h"
#include "messages.h"
#include "registry_write.h"

namespace qorreg {

namespace {

std::string Of(const ImportRecord& record) { return record.file.empty() ? "an import" : "the import of " + record.file; }

// What the undo took out, as a sentence's end.
std::string TakenOut(size_t removed) {
    if (removed == 0) return "it had written no entry yet";
    if (removed == 1) return "the 1 entry it had written was taken out again";
    return "the " + std::to_string(removed) + " entries it had written were taken out again";
}

}  // namespace

int FinishUnfinishedImport(bool writing, WriterLock* held) {
    ImportRecord record;
    std::string problem;
    RecordFound found = FindRecord(record, problem);
    if (found == RecordFound::None) return kOk;
    const int unfinished = writing ? kFailed : kOk;
    if (found == RecordFound::Unusable) {
        Say("the record of an unfinished import, " + RecordPlace() + ", is left alone: " + problem);
        return unfinished;
    }

    WriterLock own;
    WriterLock& lock = held != nullptr ? *held : own;
    if (!lock.Held()) {
        switch (lock.TryTake(problem)) {
            case WriterLock::Attempt::Taken: break;
            // The import is under way in another qorreg: its record is its own.
            case WriterLock::Attempt::HeldByAnother: return kOk;
            case WriterLock::Attempt::Unavailable:
                Say("an import may not have finished (its record " + RecordPlace() + " is there), and whether it is still under way "
                    "cannot be told: " + problem);
                return unfinished;
        }
        // The import may have ended since the record was read.
        found = FindRecord(record, problem);
        if (found == RecordFound::None) return kOk;
        if (found == RecordFound::Unusable) {
            Say("the record of an unfinished import, " + RecordPlace() + ", is left alone: " + problem);
            return unfinished;
        }
    }

    if (found == RecordFound::Partial) {
        // Its import ended while writing the record, before its first entry.
        if (!RemoveRecord(problem)) {
            Say("an import ended before it wrote any entry, and its record cannot be removed: " + problem);
            return unfinished;
        }
        Say("an import ended before it wrote any entry: none of its entries is in the registry");
        return kOk;
    }

    // The room kept for this undo, given back in case the disk is full.
    ReleaseRoom();
    const Leftovers left = UndoRecord(record);
    if (!left.Empty()) {
        Say(Of(record) + " did not finish, and what it wrote cannot be taken out yet (" + StoreProblem(left.error, true) +
            "): left in the registry are " + left.Named() + "; the next qorreg run that can write the registry takes them out");
        return unfinished;
    }
    if (!RemoveRecord(problem)) {
        Say(Of(record) + " did not finish; " + TakenOut(left.removed) + ", but its record cannot be removed: " + problem);
        return unfinished;
    }
    Say(Of(record) + " did not finish: " + TakenOut(left.removed) + ", so none of its entries is in the registry");
    return kOk;
}

}  // namespace qorreg
