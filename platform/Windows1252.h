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
// For the log, the terminal, the health status and the metrics, which speak UTF-8. Their texts
// mix the program's Windows-1252 bytes with folder names of the file system, which are UTF-8
// already: a well-formed UTF-8 sequence of two to four bytes is kept as it is, every other byte
// is read as Windows-1252. (Two Windows-1252 letters such as "Ã¨" that happen to form UTF-8
// read as the one character; no text of the program or of a host holds such pairs.)
std::string Windows1252ToUtf8(std::string_view bytes);

// False when this Qt build cannot convert Windows-1252 (built without ICU).
bool Windows1252Available();

}  // namespace kalmar1::platform
