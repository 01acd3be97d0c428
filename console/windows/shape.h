// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QWidget>

namespace vesk {

// A flat shape of a window: a panel, a lamp, a dot or a strip. It takes no focus and no
// mouse input; only its fill colour changes at run time.
class Shape : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Rectangle, RoundedRectangle, Circle };

    Shape(Kind kind, const QColor &fill, bool outline, QWidget *parent = nullptr);

    void setFillColor(const QColor &fill);
    QColor fillColor() const { return m_fill; }
    Kind kind() const { return m_kind; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Kind m_kind;
    QColor m_fill;
    bool m_outline;
};

} // namespace vesk
