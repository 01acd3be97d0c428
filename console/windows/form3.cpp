// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/form3.h"

#include "windows/shape.h"
#include "windows/twips.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

namespace vesk {

namespace {

// Shows a fixed-layout error window whose two buttons report the user's answer through the
// SharedState passed in. The constructor builds the widgets, with a picture painted at run time,
// and the buttons store 1 or 0 in retryChosen. A caller may hand over lines about skipped ports,
// for which the window grows downwards by the height they need. At showing, the window is centred
// on its screen at whatever size it then has.
constexpr int ClientWidth = 6330;
constexpr int ClientHeight = 2895;

// The window's picture: a QZ unit with its cable, drawn rather than shipped.
QPixmap connectionPicture()
{
    // At 15 twips to a pixel this matches Image1's place: 4800 / 15 = 320 and 4335 / 15 = 289.
    QPixmap picture(320, 289);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 64, 64), 2));
    painter.setBrush(QColor(0, 192, 192));
    painter.drawRoundedRect(QRectF(12, 20, 84, 120), 10, 10);
    painter.setBrush(Qt::black);
    painter.drawRoundedRect(QRectF(22, 34, 64, 26), 4, 4);
    painter.setBrush(QColor(255, 0, 0));
    painter.drawEllipse(QPointF(54, 100), 12, 12);
    // The cable leaves the body at its bottom edge (20 + 120 = 140), in the middle (12 + 84 / 2 =
    // 54).
    painter.setPen(QPen(QColor(0, 64, 64), 4));
    painter.drawLine(QPointF(54, 140), QPointF(54, 260));
    return picture;
}

QFont arial(qreal points, bool bold = false)
{
    QFont font;
    // Tried in order, so a system without Arial falls back to the next family.
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("DejaVu Sans")});
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

} // namespace

// Siblings stack in creation order: each Shape is made before the texts or buttons that lie on it.
Form3::Form3(SharedState &shared, QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      m_shared(shared)
{
    setWindowTitle(QStringLiteral("MEV Connection"));
    setModal(true);
    resize(twips(ClientWidth), twips(ClientHeight));
    QPalette background = palette();
    background.setColor(QPalette::Window, palette().color(QPalette::HighlightedText));
    setPalette(background);
    setAutoFillBackground(true);

    Image1 = new QLabel(this);
    Image1->setGeometry(twipsRect(0, 0, 4800, 4335));
    Image1->setPixmap(connectionPicture());
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    Shape1 = new Shape(Shape::Kind::Rectangle, QColor(255, 0, 0), false, this);
    Shape1->setGeometry(twipsRect(1680, 120, 4692, 492));
    Shape2 = new Shape(Shape::Kind::Rectangle, QColor(255, 0, 0), false, this);
    Shape2->setGeometry(twipsRect(3360, 2160, 3012, 612));

    Label1 = new QLabel(QStringLiteral("Communication error !"), this);
    Label1->setGeometry(twipsRect(1800, 120, 4092, 612));
    Label1->setFont(arial(18, true));
    QPalette white = Label1->palette();
    white.setColor(QPalette::WindowText, QColor(255, 255, 255));
    Label1->setPalette(white);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    Label2 = new QLabel(
        QStringLiteral("Here is not any COM port with QZ unit connected. Please check right "
                       "connection, or check Windows Control Panels console (hardware "
                       "management)..."),
        this);
    Label2->setGeometry(twipsRect(1800, 720, 4212, 1092));
    Label2->setFont(arial(9));
    Label2->setWordWrap(true);
    Label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    Command1 = new QPushButton(QStringLiteral("Retry"), this);
    Command1->setGeometry(twipsRect(3600, 2280, 1212, 372));
    Command2 = new QPushButton(QStringLiteral("Exit "), this);
    Command2->setGeometry(twipsRect(4920, 2280, 1212, 372));
    for (QPushButton *button : {Command1, Command2})
        button->setAutoDefault(false);
    setTabOrder(Command1, Command2);

    Label3 = new QLabel(this);
    Label3->setFont(arial(8));
    Label3->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The picture is taller than the basic window, so its lower part comes into view when the
    // window grows; this fill keeps it from showing through the text.
    Label3->setAutoFillBackground(true);
    Label3->setWordWrap(true);
    Label3->hide();

    connect(Command1, &QPushButton::clicked, this, [this] {
        // Stored before hiding, so the answer is in place once a wait on the window ends.
        m_shared.retryChosen = 1;
        hide();
    });
    connect(Command2, &QPushButton::clicked, this, [this] {
        m_shared.retryChosen = 0;
        hide();
    });
    Command1->setFocus();
}

// Sets the text first, since the wrapped height is measured from it. An empty list makes extra 0,
// which brings the window back to its basic size.
void Form3::setSkippedPorts(const QStringList &lines)
{
    Label3->setText(lines.join(QLatin1Char('\n')));
    Label3->setVisible(!lines.isEmpty());
    // Leaves a margin of 120 twips on either side.
    const int width = twips(ClientWidth - 240);
    const int extra = lines.isEmpty() ? 0 : Label3->heightForWidth(width) + twips(120);
    Label3->setGeometry(twips(120), twips(ClientHeight), width, extra);
    resize(twips(ClientWidth), twips(ClientHeight) + extra);
    // Retry takes the focus back, even if Exit had it last.
    Command1->setFocus();
}

void Form3::showEvent(QShowEvent *event)
{
    if (const QScreen *screen = this->screen()) {
        // Worked out at each showing, because setSkippedPorts() may have changed the height since
        // the last one.
        QRect place = frameGeometry();
        place.moveCenter(screen->availableGeometry().center());
        move(place.topLeft());
    }
    QDialog::showEvent(event);
}

} // namespace vesk
