/*
 * Paints a fixed-size round lamp whose fill follows one flag; setOn schedules a repaint only when
 * that flag actually changes.
 */
#include "app/gui/Indicator.h"

#include <QPainter>

namespace kalmar1::gui {

Indicator::Indicator(QWidget* parent) : QWidget(parent) {
    setFixedSize(sizeHint());
}

void Indicator::setOn(bool on) {
    if (on_ == on) return;
    on_ = on;
    update();
}

void Indicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
    p.setBrush(on_ ? QColor(0x00, 0xFF, 0x00) : QColor(0xFF, 0x00, 0x00));
    // The 1.5 px inset keeps the 1 px outline inside the fixed 16x16 widget.
    p.drawEllipse(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
}

}  // namespace kalmar1::gui
