#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "conversion/ConversionResult.h"

// The older key-sequence input: digits and single-character keys as typed on the register's
// keyboard, translated into keyword lines before the conversion.
namespace kalmar1::conversion {

// Translates the key-sequence file at `inputPath` into keyword lines written to `outputPath`
// (CR LF, an existing file replaced). The file's lines are joined without separator first.
// Done, KeySequenceUnreadable when the input is missing, empty or unreadable (no output is left
// then), or KeySequenceNotWritten.
ConversionResult ConvertXonXoffFile(const std::string& inputPath, const std::string& outputPath);

// Appends to `lines` one keyword line (ending with ";") per command of the key stream.
void TranslateKeySequence(std::string_view stream, std::vector<std::string>& lines);

// Appends the keyword line of a key letter ("a", "K", "j", "J", "=", "c", "z", "y", "x");
// false when `key` is not one.
bool KeyLetterCommand(char key, std::vector<std::string>& lines);

}  // namespace kalmar1::conversion
