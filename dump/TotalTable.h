#pragma once

// The register's table of totals, by the two-digit index of a total record. Pure.

#include <string>
#include <string_view>

namespace kalmar1::dump {

struct TotalName {
    std::string description;  // upper case; three descriptions end with a blank
    std::string dataCode;     // empty for an index the table does not know
};

// `index` is the total number written as two digits ("07", "48"). An index the table does not
// know gives "?? " + index + " ??" and an empty data code.
TotalName TotalNameByIndex(std::string_view index);

}  // namespace kalmar1::dump
