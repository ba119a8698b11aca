#pragma once

// How decimal numbers are written in the dump and totals files: with the decimal separator of
// the system's regional settings, as the programs that read those files expect.

#include <string>
#include <string_view>

namespace kalmar1::dump {

struct DumpSettings {
    std::string decimalSeparator = ".";
};

// The environment variable that forces the separator ("," or "."), for hosts whose regional
// settings differ from the machine's (an Italian host on an English system).
inline constexpr const char* kDecimalSeparatorVariable = "KALMAR1_DECIMAL_SEPARATOR";

// Pure choice, strongest first: the driver's setting that forces ",", the environment value
// when it is "," or ".", the locale's separator when it is one 8-bit character, else ".".
std::string ChooseDecimalSeparator(bool forceComma, std::string_view environmentValue,
                                   std::string_view localeSeparator);

// Reads the environment and the locale (LC_ALL / LC_NUMERIC / LANG) once; the driver keeps the
// result and passes it to the dump routines.
DumpSettings LoadDumpSettings(bool forceComma = false);

}  // namespace kalmar1::dump
