/*
 * Checks that the manual is present in the program folder and only then passes its path to the
 * injected opener. OpenWithDesktop is the default opener, which goes through Qt's desktop
 * services.
 */
#include "app/gui/Manual.h"

#include <QDesktopServices>
#include <QUrl>
#include <filesystem>

#include "platform/MessageSink.h"

namespace kalmar1::gui {

bool OpenManual(const std::string& programDir, platform::MessageSink& messages,
                const std::function<bool(const std::string&)>& open) {
    const std::string path = (std::filesystem::path(programDir) / "mankalmar1.pdf").string();
    std::error_code ec;
    // The error_code overload stops a missing or unreadable folder from throwing, so it is
    // reported as not found.
    if (!std::filesystem::is_regular_file(path, ec)) {
        messages.messageBox("File: " + path + " non trovato");
        return false;
    }
    return open(path);
}

bool OpenWithDesktop(const std::string& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(
        QString::fromLocal8Bit(path.data(), static_cast<qsizetype>(path.size()))));
}

}  // namespace kalmar1::gui
