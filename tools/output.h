// Data qorreg writes to standard output: lists, entries, exported files, new keys. Nothing else
// goes there from qorreg itself.
#pragma once

#include <string>
#include <string_view>

#include "json_text.h"

namespace qorreg {

// Writes bytes to standard output unchanged (no line-end translation), after what the libraries
// have written there so far. False, with the reason in problem, when they could not all be
// written (a full disk, a closed stream). Each build's entry file provides it.
bool WriteOutput(std::string_view bytes, std::string& problem);

// Writes bytes to standard output: kOk, or says that standard output refused them (and, when
// given, what that leaves: "the export there is incomplete") and gives kFailed.
int PutOutput(std::string_view bytes, const std::string& leaves = "");

using qortools::JsonString;

}  // namespace qorreg
