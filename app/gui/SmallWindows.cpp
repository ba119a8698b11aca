/*
 * Builds three small top-level windows from two shared label helpers: the modal about box, the
 * frameless splash and the frameless closing notice. Each window sets an object name on itself and
 * on its key labels, so tests and tools can find them by name. The about box and the splash take
 * their version line from the two text functions, which format the same major, minor and revision
 * numbers in different shapes. Both of those windows show the same picture as the idle tray icon.
 */
#include "app/gui/SmallWindows.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <Version.h>

#include "app/gui/TrayIcon.h"

namespace kalmar1::gui {

namespace {

QLabel* IconLabel(QWidget* parent, int size) {
    auto* label = new QLabel(parent);
    // The picture comes from IdleIcon in TrayIcon.cpp, scaled to a size-by-size square.
    label->setPixmap(IdleIcon().pixmap(size, size));
    label->setAlignment(Qt::AlignTop);
    return label;
}

// pointDelta is added to the inherited point size, so 4 on a 9-point font gives 13, and zero
// leaves the size unchanged. Bold is set explicitly on every call, including false.
QLabel* TextLabel(const QString& text, const char* name, QWidget* parent, int pointDelta = 0,
                  bool bold = false) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    QFont f = label->font();
    if (pointDelta != 0) f.setPointSize(f.pointSize() + pointDelta);
    f.setBold(bold);
    label->setFont(f);
    return label;
}

}  // namespace

QString AboutVersionText() {
    return QStringLiteral("Versione %1.%2.0.%3")
        .arg(version::kMajor)
        .arg(version::kMinor)
        .arg(version::kRevision);
}

QString SplashVersionText() {
    // Three fields with no literal zero, so the same numbers 2, 3, 5 give "Version 2.3.5".
    return QStringLiteral("Version %1.%2.%3")
        .arg(version::kMajor)
        .arg(version::kMinor)
        .arg(version::kRevision);
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QString::fromLatin1(kProgramTitle));
    setModal(true);

    auto* texts = new QVBoxLayout;
    texts->addWidget(TextLabel(QString::fromLatin1(kProgramTitle), "lblTitle", this, 4, true));
    texts->addWidget(TextLabel(AboutVersionText(), "lblVersion", this));
    texts->addWidget(TextLabel(
        QString::fromLatin1(kProgramTitle) + QStringLiteral(" per sistemi Windows 32 bit"),
        "lblDescription", this));
    texts->addStretch();

    auto* top = new QHBoxLayout;
    top->addWidget(IconLabel(this, 48));
    top->addSpacing(12);
    top->addLayout(texts, 1);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("cmdOK"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    layout->addLayout(buttons);
    // Fixes the size to the layout's hint, widened to at least 340 pixels. The height stays the
    // hint's own, because the 0 in expandedTo never exceeds it.
    setFixedSize(sizeHint().expandedTo(QSize(340, 0)));
}

SplashWindow::SplashWindow()
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("frmSplash"));
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::Box);
    frame->setLineWidth(1);

    auto* texts = new QVBoxLayout;
    texts->addWidget(
        TextLabel(QString::fromLatin1(kProgramTitle), "lblProductName", frame, 10, true));
    texts->addWidget(TextLabel(SplashVersionText(), "lblVersion", frame, 1));
    texts->addStretch();

    auto* inner = new QHBoxLayout(frame);
    inner->setContentsMargins(24, 20, 32, 20);
    inner->addWidget(IconLabel(frame, 64));
    inner->addSpacing(16);
    inner->addLayout(texts, 1);

    auto* layout = new QVBoxLayout(this);
    // Zero outer margins let the box frame fill the whole window, so its border is the window's
    // edge.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);
}

ClosingNotice::ClosingNotice()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("Form1"));
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::Box);
    auto* label = new QLabel(QStringLiteral(" Chiusura programma Kalmar1 in corso ..."), frame);
    label->setObjectName(QStringLiteral("lblClosing"));
    auto* inner = new QHBoxLayout(frame);
    // The notice has no buttons or input, only this padded label inside a box, mirroring the
    // splash's frame-filling layout.
    inner->setContentsMargins(24, 16, 24, 16);
    inner->addWidget(label);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);
}

}  // namespace kalmar1::gui
