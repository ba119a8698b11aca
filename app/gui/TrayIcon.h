#pragma once

// The icon in the notification area: idle and busy pictures with their tips, a double click
// to show the window, and the "File" menu with "Termina" on the right button.

#include <QIcon>
#include <QObject>
#include <QString>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace kalmar1::gui {

inline constexpr const char* kIdleTip = "Kalmar1 in attesa esecuzione...";
inline constexpr const char* kBusyTip = "Kalmar1 in esecuzione...";

QIcon IdleIcon();
QIcon BusyIcon();

class TrayIcon : public QObject {
    Q_OBJECT
public:
    // `available`: whether the desktop has a notification area; without one nothing is shown,
    // but the state is kept so that the window can show it.
    TrayIcon(bool available, QObject* parent = nullptr);
    ~TrayIcon() override;

    // Sets picture and tip; the first call adds the icon.
    void setBusy(bool busy);
    void remove();

    bool available() const { return available_; }
    bool busy() const { return busy_; }
    QString toolTip() const;
    QMenu* menu() const { return menu_; }
    QAction* exitAction() const { return exit_; }

signals:
    void showRequested();
    void exitRequested();

private:
    bool available_;
    bool busy_ = false;
    QSystemTrayIcon* icon_;
    QMenu* menu_;
    QAction* exit_;
};

}  // namespace kalmar1::gui
