// SPDX-License-Identifier: GPL-3.0-or-later
// Every caption, label and button text of every window fits the place its control gives it,
// with the fonts the program uses.
#include "fakeserialport.h"
#include "firmwarefakes.h"
#include "hexfixture.h"
#include "recordinglink.h"

#include "firmware/uploadstages.h"
#include "port/portwatch.h"
#include "protocol/replies.h"
#include "windows/fonts.h"
#include "windows/form1.h"
#include "windows/form2.h"
#include "windows/form3.h"
#include "windows/form4.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace vesk;

namespace {

// Builds each of the four windows with fakes and collects one line of text for every control whose
// caption is larger than its room; a test row passes when that list is empty. Each clippedInForm
// function fills a window, walks its child widgets through clippedIn, and for labels whose text
// changes while running feeds further texts through clippedAsShown. Both rest on clipped, which
// measures the text with the control's own font and asks the style for the room. The window fonts
// must be set before anything is measured, so initTestCase does that first.
QString describe(const QWidget *control, const QString &text, const QSize &needed,
                 const QSize &room)
{
    return QStringLiteral("%1 \"%2\" needs %3 x %4 px, has %5 x %6")
        .arg(QString::fromLatin1(control->metaObject()->className()), text)
        .arg(needed.width())
        .arg(needed.height())
        .arg(room.width())
        .arg(room.height());
}

// The size a text takes in one line per line break, or wrapped within width.
QSize textSize(const QFontMetrics &metrics, const QString &text, bool wrapped, int width)
{
    // The height of 10000 is only a bound generous enough for wrapping to grow downwards; the
    // width is what forces the line breaks. A single word wider than it still gives a wider
    // result, so the caller compares both dimensions.
    if (wrapped)
        return metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, text).size();
    const QStringList lines = text.split(QLatin1Char('\n'));
    int widest = 0;
    for (const QString &line : lines)
        widest = qMax(widest, metrics.horizontalAdvance(line));
    // An empty line between two breaks still counts: "a\n\nb" gives three parts, so three line
    // heights.
    return {widest, metrics.height() * int(lines.size())};
}

// The room a button leaves its text: inside the bevel, or beside the indicator.
QRect buttonTextRoom(const QAbstractButton *button)
{
    // The option is filled by hand because the style works from it and not from the widget.
    // initFrom copies the general state such as rectangle, font and direction, but neither the
    // text nor the button features.
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QCheckBox *>(button))
        contents = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<const QRadioButton *>(button))
        contents = QStyle::SE_RadioButtonContents;
    else if (const auto *push = qobject_cast<const QPushButton *>(button);
             push && push->autoDefault())
        option.features |= QStyleOptionButton::AutoDefaultButton;
    return button->style()->subElementRect(contents, &option, button);
}

// Empty when the control's text is shown whole, else what is cut off.
QString clipped(const QWidget *control)
{
    const QFontMetrics metrics = control->fontMetrics();
    if (const auto *label = qobject_cast<const QLabel *>(control)) {
        // Without text there is nothing to cut off, and a label or button without a caption may be
        // smaller than one line height.
        if (label->text().isEmpty())
            return {};
        const QRect room = label->contentsRect();
        const QSize needed = textSize(metrics, label->text(), label->wordWrap(), room.width());
        return needed.width() <= room.width() && needed.height() <= room.height()
                   ? QString()
                   : describe(label, label->text(), needed, room.size());
    }
    if (const auto *button = qobject_cast<const QAbstractButton *>(control)) {
        if (button->text().isEmpty())
            return {};
        const QRect room = buttonTextRoom(button);
        // Buttons do not wrap their text, so only explicit line breaks make further lines and the
        // width passed here goes unused.
        const QSize needed = textSize(metrics, button->text(), false, room.width());
        return needed.width() <= room.width() && needed.height() <= room.height()
                   ? QString()
                   : describe(button, button->text(), needed, room.size());
    }
    if (const auto *frame = qobject_cast<const QGroupBox *>(control)) {
        QStyleOptionGroupBox option;
        option.initFrom(frame);
        option.text = frame->title();
        option.textAlignment = frame->alignment();
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        // The title's place depends on the frame style and the alignment, so the style computes
        // it. The title counts as clipped as soon as its rectangle leaves the frame on one side.
        const QRect title = frame->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                           QStyle::SC_GroupBoxLabel, frame);
        return frame->rect().contains(title)
                   ? QString()
                   : describe(frame, frame->title(), title.size(), frame->size());
    }
    // Other widgets, such as line edits and lists, count as fitting: their content is not measured
    // here.
    return {};
}

QStringList clippedIn(const QWidget *window)
{
    QStringList found;
    // findChildren descends through nested containers and also returns hidden controls, so
    // captions that are not visible at the moment are measured too. The window itself is not among
    // them.
    for (const QWidget *control : window->findChildren<QWidget *>())
        if (const QString cut = clipped(control); !cut.isEmpty())
            found << cut;
    return found;
}

// The texts a label shows one after another, each checked in turn.
QStringList clippedAsShown(QLabel *label, const QStringList &texts)
{
    QStringList found;
    for (const QString &text : texts) {
        // The label keeps the last text after the loop. Its geometry is the one the window gave
        // it, so each text is held against the same room unless the label resizes itself.
        label->setText(text);
        if (const QString cut = clipped(label); !cut.isEmpty())
            found << cut;
    }
    return found;
}

// The stage texts of a firmware update, sampled over twice the runs' estimates.
QStringList stageTexts()
{
    QStringList texts{QStringLiteral("Resetting connection..."), uploadDoneText()};
    const int readBack = readBackEstimateMs();
    const int write = writeEstimateMs(FlashSize, ReadBackBaud);
    // Steps of a twentieth of the estimate: step 10 is half of it, step 20 the full estimate and
    // step 40 twice as much, which covers a run slower than expected. The qint64 keeps the product
    // from overflowing int before the division.
    for (int step = 0; step <= 40; ++step) {
        texts << readBackStageText(qint64(readBack) * step / 20, readBack)
              << uploadStageText(qint64(write) * step / 20, write);
    }
    // Neighbouring samples can give the same text, and one cut text should be reported once.
    texts.removeDuplicates();
    return texts;
}

// A unit with the longest fields a DA10 reports, on the highest port.
SharedState deviceState()
{
    SharedState shared;
    shared.deviceModel = QStringLiteral("DA10");
    shared.serialText = QStringLiteral("50731");
    shared.firmwareVersion = QStringLiteral("1.23");
    shared.appVersion = QStringLiteral("10.10.10");
    shared.comPort = 64;
    shared.outputMode = 2;
    return shared;
}

QStringList clippedInForm1()
{
    SharedState shared = deviceState();
    FakeServices services;
    Form1 form(shared, services, std::make_unique<FakeSerialPort>());
    // The reconnected line names two units, so a second state with another serial number is needed
    // beside the one the window holds.
    SharedState another = shared;
    another.serialText = QStringLiteral("60000");
    return clippedIn(&form) +
           clippedAsShown(form.Label2,
                          {deviceLineText(shared), waitingDeviceLineText(shared.comPort),
                           reconnectedDeviceLineText(another, shared.serialText)});
}

QStringList clippedInForm2()
{
    SharedState shared = deviceState();
    test::RecordingLink link;
    Form2 form(shared, link);
    form.refresh();
    return clippedIn(&form);
}

QStringList clippedInForm3()
{
    SharedState shared;
    Form3 form(shared);
    return clippedIn(&form);
}

QStringList clippedInForm4()
{
    // Declared before the form, so the folder and its file are removed only after the form is
    // gone.
    QTemporaryDir folder;
    test::writeFile(folder.filePath(QStringLiteral("41100123.bin")), test::smallFirmware());
    QStringList log;
    test::FakeServices services;
    test::FakeHost host{log};
    test::FakeRunner runner{log};
    SharedState shared = deviceState();
    Form4 form(shared, services, host, runner);
    form.show(); // activation sets the version and the caution text
    form.setFolder(folder.path());
    form.File1->setCurrentRow(0); // a valid file shows its version
    return clippedIn(&form) + clippedAsShown(form.Label6, stageTexts());
}

} // namespace

class TestCaptions : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs this before the data functions, so the "dialog font" row below, which reads
    // QApplication::font(), already gets the font set here.
    void initTestCase() { useWindowFonts(); }

    void namedFamilyShowsInItsTwin_data();
    void namedFamilyShowsInItsTwin();
    void everyTextFits_data();
    void everyTextFits();
};

// Where a family the windows name is missing, the font shown is one of the same widths; the
// controls that name no font get the classic dialog font.
void TestCaptions::namedFamilyShowsInItsTwin_data()
{
    QTest::addColumn<QFont>("font");
    for (const char *family :
         {"Arial", "MS Sans Serif", "Segoe UI", "Segoe UI Semilight", "Segoe UI Emoji"})
        QTest::newRow(family) << QFont(QString::fromLatin1(family));
    QTest::newRow("dialog font") << QApplication::font();
}

void TestCaptions::namedFamilyShowsInItsTwin()
{
    QFETCH(QFont, font);
    // QFontInfo tells the family really used after matching, while QFont::family() only repeats
    // the one asked for.
    const QString shown = QFontInfo(font).family();
    QVERIFY2(shown == font.family() || shown == QLatin1String("Liberation Sans") ||
                 shown == QLatin1String("Arimo"),
             qPrintable(font.family() + QStringLiteral(" shows as ") + shown));
}

void TestCaptions::everyTextFits_data()
{
    QTest::addColumn<QString>("window");
    for (const char *window : {"Form1", "Form2", "Form3", "Form4"})
        QTest::newRow(window) << QString::fromLatin1(window);
}

void TestCaptions::everyTextFits()
{
    QFETCH(QString, window);
    // Each row of everyTextFits_data needs an entry here: value() returns a null pointer for an
    // unknown name, and the result is called at once.
    const QHash<QString, QStringList (*)()> walks{{QStringLiteral("Form1"), clippedInForm1},
                                                  {QStringLiteral("Form2"), clippedInForm2},
                                                  {QStringLiteral("Form3"), clippedInForm3},
                                                  {QStringLiteral("Form4"), clippedInForm4}};
    const QStringList cut = walks.value(window)();
    // The joined list puts every clipped text of the window into one failure message.
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestCaptions)
#include "tst_captions.moc"
