/*
 * Wraps a QSystemTrayIcon whose picture and tip follow a busy flag, with a context menu that holds
 * only "Termina". The double click and the menu action are forwarded as this class's own two
 * signals. The window connects to those signals rather than to the Qt icon.
 */
#include "app/gui/TrayIcon.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

namespace kalmar1::gui {

QIcon IdleIcon() {
    return QIcon(QStringLiteral(":/kalmar1/icons/idle.png"));
}

QIcon BusyIcon() {
    return QIcon(QStringLiteral(":/kalmar1/icons/busy.png"));
}

TrayIcon::TrayIcon(bool available, QObject* parent)
    : QObject(parent),
      available_(available),
      icon_(new QSystemTrayIcon(IdleIcon(), this)),
      menu_(new QMenu(QStringLiteral("File"))),
      exit_(menu_->addAction(QStringLiteral("Termina"))) {
    exit_->setObjectName(QStringLiteral("trayTermina"));
    menu_->setDefaultAction(exit_);
    icon_->setToolTip(QString::fromLatin1(kIdleTip));
    icon_->setContextMenu(menu_);
    connect(exit_, &QAction::triggered, this, &TrayIcon::exitRequested);
    // Every activation reason other than a double click, such as a single click, is ignored.
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::DoubleClick) emit showRequested();
    });
}

TrayIcon::~TrayIcon() {
    delete menu_;
}

void TrayIcon::setBusy(bool busy) {
    busy_ = busy;
    icon_->setIcon(busy ? BusyIcon() : IdleIcon());
    icon_->setToolTip(QString::fromLatin1(busy ? kBusyTip : kIdleTip));
    // After remove(), a later setBusy shows the icon again, because this line only checks whether
    // it is visible.
    if (available_ && !icon_->isVisible()) icon_->show();
}

void TrayIcon::remove() {
    icon_->hide();
}

QString TrayIcon::toolTip() const {
    return icon_->toolTip();
}

}  // namespace kalmar1::gui
