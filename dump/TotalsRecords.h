#pragma once

// The records of the totals read-out files. Pure.
//
// Each counter is one query; its answer payload, without its first character and without its
// last (the sequence letter), is the value: an amount in hundredths, a count, or the date and
// the time separated by a blank.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/Commands.h"

namespace kalmar1::dump {

inline constexpr const char* kTotalsHeader = "DataCode|DataDescription|Value|Index";

struct TotalsCounter {
    enum class Value { Amount, Count, DateTime };
    const char* query;
    const char* dataCode;
    const char* description;
    Value value;
    bool failureRecord;  // a failed query writes the value 0; else it leaves no record
};

// The counters in the order they are read and written.
inline constexpr std::array<TotalsCounter, 7> kTotalsCounters{{
    {protocol::ecr::kGrandTotalQuery, "2", "GRAN TOTALE", TotalsCounter::Value::Amount, false},
    {protocol::ecr::kVoidedReceiptsQuery, "12", "TOT. ANN. SCONTR.", TotalsCounter::Value::Amount,
     true},
    {protocol::ecr::kDailyTotalQuery, "1", "TOT. FISCALE GIORN.", TotalsCounter::Value::Amount,
     true},
    {protocol::ecr::kClosureNumberQuery, "83", "NUM. CHIUS. GIORN.", TotalsCounter::Value::Count,
     true},
    {protocol::ecr::kReturnsTotalQuery, "11", "TOT. RESI", TotalsCounter::Value::Amount, true},
    {protocol::ecr::kCreditTotalQuery, "28", "TOT. CREDITO", TotalsCounter::Value::Amount, true},
    {protocol::ecr::kDateTimeQuery, "99", "DATA_ORA", TotalsCounter::Value::DateTime, false},
}};

// The record for an answered query, from its answer payload.
std::string TotalsRecord(const TotalsCounter& counter, std::string_view answerPayload,
                         std::string_view decimalSeparator);

// The record written when the query failed ("0,00" with a comma separator: one file, one
// separator); nothing when the counter has none.
std::optional<std::string> TotalsFailureRecord(const TotalsCounter& counter,
                                               std::string_view decimalSeparator);

// The closing line of the long form: "Versione " major "." minor ".0." revision.
std::string TotalsVersionLine(int major, int minor, int revision);

}  // namespace kalmar1::dump
