/*
 * Converts between the driver's Windows-1252 byte strings and the QString the window shows, in
 * both directions, through the platform converters.
 */
#include "app/gui/AnsiText.h"

#include "platform/Windows1252.h"

namespace kalmar1::gui {

QString FromAnsi(const std::string& bytes) {
    return platform::FromWindows1252(bytes);
}

std::string ToAnsi(const QString& text) {
    return platform::ToWindows1252(text);
}

}  // namespace kalmar1::gui
