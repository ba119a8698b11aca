#pragma once

// The driver keeps every text as Windows-1252 bytes; the window shows them as QString.

#include <QString>
#include <string>

namespace kalmar1::gui {

QString FromAnsi(const std::string& bytes);
// Characters without a Windows-1252 byte become "?".
std::string ToAnsi(const QString& text);

}  // namespace kalmar1::gui
