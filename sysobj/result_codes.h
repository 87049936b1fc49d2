// The descriptions of the result codes this system knows: one table, sorted by the code taken as
// an unsigned value, and one lookup.
#pragma once

#include <span>

#include "qor/qor.h"

namespace qor {

struct ResultCodeText {
    uint32_t code;
    const OLECHAR* text;
};

// The whole table, in ascending order of code.
std::span<const ResultCodeText> ResultCodeTable();

// The description of code, or null when the table has no row for it.
const OLECHAR* FindResultCodeText(HRESULT code);

}  // namespace qor
