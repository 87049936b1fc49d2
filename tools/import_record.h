// The record of an import under way: what it is about to write, kept before its first write and
// removed after its last. A record that outlives its import (the process was killed, or the
// registry failed and the import could not take its writes out again) names exactly what that
// import may have left, and the next qorreg run takes it out before anything else.
//
// POSIX: a file of qorreg's own beside the store, on the store's file system, with room kept
// after the record so that an undo on a full disk has space to write. Windows: a key of the
// registry itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qorreg {

struct ImportRecord {
    std::string file;                                          // the imported file, as messages name it
    std::vector<std::string> levels;                           // key paths the import makes, outermost first
    std::vector<std::pair<std::string, std::string>> entries;  // registry key path, entry name
};

// The record as text, ending in its closing line.
std::string FormatRecord(const ImportRecord& record);
// False when the text is not one whole record (its writer ended before the closing line);
// bytes is then the length of the whole record within text.
bool ParseRecord(std::string_view text, ImportRecord& out, size_t& bytes);

enum class RecordFound {
    None,      // no import left anything
    Whole,     // an import wrote its record: it may have written some of its entries
    Partial,   // an import ended while writing its record, before any of its entries
    Unusable,  // something is there that qorreg does not take for its own (why in problem)
};

// Where the record is kept, for messages: a file's name or a registry key's path.
std::string RecordPlace();

RecordFound FindRecord(ImportRecord& out, std::string& problem);

// Writes the record of an import about to begin, created afresh (never over another), and keeps
// room bytes free for its undo where the platform's store has a file system of its own. False,
// with why, when it cannot be written whole: nothing of it is then left.
bool WriteRecord(const ImportRecord& record, uint64_t room, std::string& problem);

// Gives the kept room back to the file system, so that an undo on a full disk can write.
void ReleaseRoom();

// Removes the record: its import is final, or wholly undone.
bool RemoveRecord(std::string& problem);

}  // namespace qorreg
