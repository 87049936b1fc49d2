// The registry store as each platform has it: natively a store file, the machine's unless one of
// one's own is chosen (--registry FILE, QOR_REGISTRY); on Windows the platform's own registry.
// And the folders whose files sync registers.
#pragma once

#include <string>
#include <vector>

namespace qorreg {

// --registry FILE: makes FILE this process's store before anything touches the registry. Gives
// kOk, or says why not and gives kBadCommandLine.
int UseStoreFile(const std::string& command, const std::string& file);

// Natively the store file in use: QOR_REGISTRY's (or --registry's), else the machine's. Empty on
// Windows, where the registry is the platform's own.
std::string StoreFile();

// What where prints: the store in use on its first line, then what it is.
std::string StoreDescription();

// For the overview of qorreg --help: how the store is chosen.
const char* StoreHelp();

// Said after a refused write: on the machine's store, that it is written by the superuser and
// how to use a store of one's own; empty where that is not why.
std::string WriteRefusedHint();

// The folders sync reads when it is given none, in order: a file of a later folder takes the
// place of an earlier folder's file of the same name.
std::vector<std::string> DropInFolders();

}  // namespace qorreg
