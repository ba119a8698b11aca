#pragma once

// One line of a register data dump turned into one record of a dump file. Pure.
//
// A dump line has fixed positions, counted from 1: record type at 1-2, a second number at 3-4
// (operator records), the index at 13-14, the amount in hundredths at 15-24, the quantity in
// thousandths at 25-32 (for VAT records a rate, not scaled), and a sign marker as the last
// character: "!" negative amount, a double quote negative quantity, "#" both. A line too short
// for a field gives 0 for it.

#include <string>
#include <string_view>

#include "protocol/Commands.h"

namespace kalmar1::dump {

// The data functions of the dumps and the first line of their files.
struct DumpKind {
    const char* command;
    const char* header;
};
inline constexpr DumpKind kTotalsDump{protocol::ecr::kTotalsData,
                                      "DataCode|DataDescription|RchCode|Qty|Value"};
inline constexpr DumpKind kDepartmentsDump{protocol::ecr::kDepartmentsData,
                                           "DataCode|DataDescription|Quantity|Value|Index"};
inline constexpr DumpKind kDepartments2Dump{protocol::ecr::kDepartments2Data,
                                            "DataCode|DataDescription|Quantity|Value|Index"};
inline constexpr DumpKind kVatDump{protocol::ecr::kVatData,
                                   "DataCode|DataDescription|Tax|Value|Index"};
inline constexpr DumpKind kOperatorsDump{protocol::ecr::kOperatorsData,
                                         "DataCode|DataDescription|PaymentType|Qty|Value|Index"};

// The record for `line`, fields joined by "|", without line end; empty when the record type
// gives no record. Decimal numbers are written with `decimalSeparator`.
std::string FormatDumpRecord(std::string_view line, std::string_view decimalSeparator);

}  // namespace kalmar1::dump
