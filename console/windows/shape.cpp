// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/shape.h"

#include <QPainter>

namespace vesk {

// Draws one filled shape across the whole widget; a new fill colour is stored and a repaint
// requested, and paintEvent() draws from the members alone.
Shape::Shape(Kind kind, const QColor &fill, bool outline, QWidget *parent)
    : QWidget(parent), m_kind(kind), m_fill(fill), m_outline(outline)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void Shape::setFillColor(const QColor &fill)
{
    if (fill == m_fill)
        return;
    m_fill = fill;
    update();
}

void Shape::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(m_fill);
    if (m_outline)
        painter.setPen(QPen(Qt::black, 1));
    else
        painter.setPen(Qt::NoPen);
    // Half a pixel in on each side keeps the one-pixel outline, centred on the edge, inside the
    // widget: a width of 20 draws from 0.5 to 19.5.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    switch (m_kind) {
    case Kind::Rectangle:
        painter.drawRect(area);
        break;
    case Kind::RoundedRectangle: {
        const qreal radius = qMin(area.width(), area.height()) / 6;
        painter.drawRoundedRect(area, radius, radius);
        break;
    }
    case Kind::Circle:
        painter.drawEllipse(area);
        break;
    }
}

} // namespace vesk
