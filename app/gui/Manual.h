#pragma once

#include <functional>
#include <string>

namespace kalmar1::platform {
class MessageSink;
}

namespace kalmar1::gui {

// "Manuale": opens mankalmar1.pdf of the program folder with the desktop's default viewer, or
// shows "File: " + path + " non trovato". `open` hands a path to the desktop; it is not called
// when the file is missing. Returns whether the manual was handed over.
bool OpenManual(const std::string& programDir, platform::MessageSink& messages,
                const std::function<bool(const std::string&)>& open);

// The desktop's default viewer.
bool OpenWithDesktop(const std::string& path);

}  // namespace kalmar1::gui
