#pragma once

// The about box, the splash shown while the program starts and the notice shown while it
// shuts down.

#include <QDialog>
#include <QString>
#include <QWidget>

namespace kalmar1::gui {

inline constexpr const char* kProgramTitle = "Kalmar1";

// "Versione 1.0.0.1" for version 1.0.1, as the about box shows it.
QString AboutVersionText();
// "Version 1.0.1", as the splash shows it.
QString SplashVersionText();

// frmAbout: title, version line, description and "OK".
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);
};

// frmSplash: on top of every window while start-up runs.
class SplashWindow : public QWidget {
    Q_OBJECT
public:
    SplashWindow();
};

// Form1: " Chiusura programma Kalmar1 in corso ..." on top of every window.
class ClosingNotice : public QWidget {
    Q_OBJECT
public:
    ClosingNotice();
};

}  // namespace kalmar1::gui
