// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's controls: their places, fonts and colours as the window's design gives them.
#include "windows/form1.h"

#include "protocol/replies.h"
#include "windows/shape.h"
#include "windows/twips.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

namespace vesk {

// Builds the face of the main window once, called from the Form1 constructor, with places in
// design units that twips() and twipsRect() convert. Each control becomes a child of the window
// through small local helpers, and creation order is stacking order: a later sibling covers an
// earlier one. The constructor hands the text boxes to SlotOperations and connects the buttons
// right afterwards, so the pointers must be filled by then. After that, setLamp() changes lamps
// between the two colours defined here.
const QColor Form1::LampOff = QColor(0, 0, 0);
const QColor Form1::LampOn = QColor(255, 0, 0);

namespace {

// A family missing on this system falls back as the program's font map says.
QFont namedFont(const QString &family, qreal points, bool bold = false)
{
    QFont f(family);
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

QFont arial(qreal points)
{
    QFont f;
    // The families are tried in this order, so the fallback works without the substitutions that
    // useWindowFonts() registers.
    f.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                   QStringLiteral("DejaVu Sans")});
    f.setPointSizeF(points);
    return f;
}

void setColors(QWidget *widget, const QColor &background, const QColor &text)
{
    QPalette palette = widget->palette();
    // An invalid colour, passed as {}, means "leave this one alone": the widget keeps what its
    // palette copy already holds.
    if (background.isValid()) {
        // Both roles are set because the helper serves different widgets: labels and plain windows
        // paint with Window and WindowText, line edits with Base and Text.
        palette.setColor(QPalette::Window, background);
        palette.setColor(QPalette::Base, background);
    }
    if (text.isValid()) {
        palette.setColor(QPalette::WindowText, text);
        palette.setColor(QPalette::Text, text);
    }
    widget->setPalette(palette);
}

// The window's own icon: the device's display and a lit lamp.
QIcon consoleIcon()
{
    QPixmap picture(64, 64);
    // A new pixmap has undefined contents, so the corners outside the rounded body must be cleared
    // first.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(QColor(0, 192, 192));
    // The half-pixel offsets put the one-pixel pen on whole pixels: an edge at 2.5 covers 2 to 3,
    // where an edge at 2 would be smeared over two pixels by the antialiasing.
    painter.drawRoundedRect(QRectF(2.5, 2.5, 59, 59), 10, 10);
    painter.setBrush(Qt::black);
    painter.drawRect(QRectF(9.5, 10.5, 45, 18));
    painter.setPen(QColor(0, 255, 0));
    painter.setFont(namedFont(QStringLiteral("DejaVu Sans"), 9, true));
    painter.drawText(QRectF(9.5, 10.5, 45, 18), Qt::AlignCenter, QStringLiteral("QZ"));
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(QColor(255, 0, 0));
    painter.drawRoundedRect(QRectF(21.5, 36.5, 21, 21), 4, 4);
    return QIcon(picture);
}

} // namespace

void Form1::buildControls()
{
    setWindowTitle(QStringLiteral("VESK - PC Console"));
    setWindowIcon(consoleIcon());
    setFixedSize(twips(9270), twips(4485));
    setColors(this, QColor(0, 128, 128), {});
    setAutoFillBackground(true);

    const QColor panel(0, 192, 192);
    const QColor field(255, 255, 192);
    auto shape = [this](Shape::Kind kind, const QColor &fill, bool outline, QRect place) {
        auto *s = new Shape(kind, fill, outline, this);
        s->setGeometry(place);
        return s;
    };
    auto label = [this](const QString &text, QRect place, const QFont &f, const QColor &color) {
        auto *l = new QLabel(text, this);
        l->setGeometry(place);
        l->setFont(f);
        setColors(l, {}, color);
        return l;
    };
    auto textBox = [this](QRect place, const QFont &f, const QColor &background,
                          const QColor &text) {
        auto *t = new QLineEdit(this);
        t->setGeometry(place);
        t->setFont(f);
        t->setFrame(true);
        setColors(t, background, text);
        return t;
    };
    auto button = [this](const QString &text, QRect place, const QFont &f) {
        auto *b = new QPushButton(text, this);
        b->setGeometry(place);
        b->setFont(f);
        b->setAutoDefault(false);
        return b;
    };

    // Flat elements first, back to front: panels, strip, display, lamps, labels, dot.
    Shape1 = shape(Shape::Kind::RoundedRectangle, panel, true, twipsRect(240, 240, 8772, 972));
    Shape4 = shape(Shape::Kind::RoundedRectangle, panel, true, twipsRect(240, 1320, 8772, 1212));
    Shape3 = shape(Shape::Kind::RoundedRectangle, panel, true, twipsRect(240, 3000, 8772, 1212));
    Shape6 =
        shape(Shape::Kind::Rectangle, QColor(0, 128, 128), false, twipsRect(720, 3360, 8052, 372));

    Label1 = new QLabel(this);
    Label1->setGeometry(twipsRect(360, 360, 8532, 732));
    setColors(Label1, QColor(0, 0, 0), {});
    // A label does not paint its own background by default; without this the panel would show
    // through instead of black.
    Label1->setAutoFillBackground(true);

    // The index order is the one setLamp() uses: 0 to 3 lie behind the memory buttons, 4 behind
    // Exit, 5 behind Config, 6 behind Save and 7 behind Send. Each lamp reaches 120 units beyond
    // its button on every side, so it shows as a frame: Send at 8040, 1560 with size 732 sits in
    // the lamp at 7920, 1440 with size 972. Moving a button means moving its lamp too.
    const std::array<QRect, 8> lampPlaces{
        twipsRect(360, 3120, 972, 972),  twipsRect(1440, 3120, 972, 972),
        twipsRect(2520, 3120, 972, 972), twipsRect(3600, 3120, 972, 972),
        twipsRect(7920, 3240, 972, 612), twipsRect(6840, 3240, 972, 612),
        twipsRect(4680, 3120, 972, 972), twipsRect(7920, 1440, 972, 972)};
    for (int i = 0; i < int(Shape2.size()); ++i)
        Shape2[i] = shape(Shape::Kind::RoundedRectangle, LampOff, true, lampPlaces[i]);

    const QColor caption(255, 255, 192);
    Label5 =
        label(QStringLiteral("Speed :"), twipsRect(480, 2040, 2532, 252), arial(10.5), caption);
    Label4 = label(QStringLiteral("Tone freq. (Hz) :"), twipsRect(2520, 2040, 2532, 252),
                   arial(10.5), caption);
    Label3 = label(QStringLiteral("Repeat after (sec.) :"), twipsRect(4440, 2040, 2532, 252),
                   arial(10.5), caption);
    Label3->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Only the first text: applyTexts(), portLost() and trialEnded() replace it as the connection
    // changes.
    Label2 = label(initialDeviceLineText(), twipsRect(480, 2640, 8292, 252), arial(7.5),
                   QColor(0, 192, 192));
    Label6 = label(QStringLiteral("Z I D O D E  Labs."), twipsRect(5640, 2568, 2172, 372),
                   namedFont(QStringLiteral("Segoe UI"), 12), QColor(0, 64, 64));
    Label6->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Shape5 = shape(Shape::Kind::Circle, QColor(255, 0, 0), true, twipsRect(8280, 2640, 252, 252));

    // Text boxes and buttons over all flat elements.
    const QFont semilight12 = namedFont(QStringLiteral("Segoe UI Semilight"), 12);
    Text5 = textBox(twipsRect(600, 480, 8052, 420),
                    namedFont(QStringLiteral("Segoe UI Semilight"), 13.5), QColor(0, 0, 0),
                    QColor(0, 255, 0));
    // Undoes the frame the helper sets, so the box merges with the black display around it.
    Text5->setFrame(false);
    // Tab must not land here: while this box has the focus, timer1Tick() stops counting idle ticks
    // and the echo text is not cleared.
    Text5->setFocusPolicy(Qt::ClickFocus);
    Text1 = textBox(twipsRect(480, 1440, 7332, 420), semilight12, field, {});
    Text4 = textBox(twipsRect(1320, 1920, 852, 420), arial(12), field, {});
    Text3 = textBox(twipsRect(4080, 1920, 852, 420), arial(12), field, {});
    Text2 = textBox(twipsRect(7080, 1920, 732, 420), arial(12), field, {});

    const QFont emoji = namedFont(QStringLiteral("Segoe UI Emoji"), 10.5);
    Command5 = button(QStringLiteral("Send"), twipsRect(8040, 1560, 732, 732), emoji);
    // The step of 1080 matches the lamps: the buttons start at 480, 1560, 2640 and 3720, each 120
    // right of its lamp's left edge.
    for (int i = 0; i < int(Command1.size()); ++i)
        Command1[i] = button(QString::number(i + 1), twipsRect(480 + 1080 * i, 3240, 732, 732),
                             namedFont(QStringLiteral("Segoe UI"), 18, true));
    Command4 = button(QStringLiteral("Save"), twipsRect(4800, 3240, 732, 732), emoji);
    Command3 = button(QStringLiteral("Config"), twipsRect(6960, 3360, 732, 372), emoji);
    Command2 = button(QStringLiteral("Exit"), twipsRect(8040, 3360, 732, 372), emoji);

    const QList<QWidget *> tabOrder{Text1,       Command1[0], Command1[1], Command1[2],
                                    Command1[3], Command2,    Command3,    Text2,
                                    Command4,    Text3,       Text4,       Command5};
    // Each call places the second widget right after the first, so the pairs must be linked from
    // the front for one unbroken chain. Without it, Tab would follow creation order, which here
    // serves the stacking.
    for (int i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
}

void Form1::setLamp(int index, bool on)
{
    // An index outside 0 to 7 is ignored. SlotOperations reaches this through the callback it gets
    // in the constructor, after buildControls() has filled Shape2.
    if (index >= 0 && index < int(Shape2.size()))
        Shape2[index]->setFillColor(on ? LampOn : LampOff);
}

} // namespace vesk
