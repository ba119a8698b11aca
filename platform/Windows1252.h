#pragma once

// The program's texts, the host's files and the register's answers are Windows-1252 bytes;
// this is the one place they meet Unicode (the window, the log, the payment service's XML).
// The five bytes Windows-1252 leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) keep their
// own code point, so every byte string survives the way there and back unchanged.

#include <QString>
#include <string>
#include <string_view>

namespace kalmar1::platform {

QString FromWindows1252(std::string_view bytes);
// Characters without a Windows-1252 byte become "?".
std::string ToWindows1252(QStringView text);
// For the log and the terminal, which speak UTF-8.
std::string Windows1252ToUtf8(std::string_view bytes);

// False when this Qt build cannot convert Windows-1252 (built without ICU).
bool Windows1252Available();

}  // namespace kalmar1::platform
