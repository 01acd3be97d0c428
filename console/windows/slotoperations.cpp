// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/slotoperations.h"

#include "protocol/commands.h"
#include "state/numeric.h"

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace vesk {

namespace {

constexpr int SlotButtonCount = 4;
constexpr int SaveLamp = 6;
constexpr int SendLamp = 7;

bool isEnter(const QKeyEvent *key)
{
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

// Upper case as the wire can carry it: a character whose upper-case form lies outside the
// one-byte character set the device receives (such as "ÿ" or "µ") keeps its own form, and
// every character keeps its length ("ß" stays "ß").
QString upperCased(const QString &typed)
{
    QString result = typed;
    for (QChar &c : result) {
        const QChar upper = c.toUpper();
        if (upper.unicode() <= 0xFF)
            c = upper;
    }
    return result;
}

} // namespace

SlotOperations::SlotOperations(SharedState &shared, MainValues &main, CommandLink &link,
                               SlotControls controls, QObject *parent)
    : QObject(parent), m_shared(shared), m_main(main), m_link(link), m_controls(std::move(controls))
{
}

void SlotOperations::selectSlot(int index)
{
    if (index < 0 || index >= SlotButtonCount)
        return;
    const CommandLink::Operation operation(m_link);
    const qint16 previous = m_main.currentSlot;
    const qint16 slot = qint16(index + 1);
    m_main.currentSlot = slot;
    lightSlotLamp(index);

    if (previous == slot) {
        m_link.write(command::playSlot(slot));
        return;
    }
    if (!m_link.write(command::slotText(slot))) {
        // Nothing was fetched: Text1 and Text2 still belong to the slot selected before, so
        // that slot stays selected and a later Save cannot store them into the new one.
        m_main.currentSlot = previous;
        lightSlotLamp(previous - 1);
        return;
    }
    // A slot selected during a pause takes the boxes over: filling them afterwards with this
    // slot's values would leave the selected slot showing, and a Save storing, another's.
    m_link.Delay(300);
    if (m_main.currentSlot == slot)
        m_controls.text1->setText(m_shared.slotText[slot]);
    if (!m_link.write(command::slotRepeat(slot)))
        return;
    m_link.Delay(100);
    if (m_main.currentSlot == slot)
        m_controls.text2->setText(numberText(qint64(m_shared.slotRepeat[slot])));
}

void SlotOperations::save()
{
    const CommandLink::Operation operation(m_link);
    setLamp(SaveLamp, true);
    const CheckedValue tone = checkedToneFrequency(readNumber(m_controls.text3->text()));
    if (tone.replaced)
        m_controls.text3->setText(numberText(tone.value));

    const qint16 slot = m_main.currentSlot;
    if (slot >= 1 && slot <= SlotButtonCount) {
        const CheckedValue repeat = checkedRepeatInterval(readNumber(m_controls.text2->text()));
        if (repeat.replaced)
            m_controls.text2->setText(numberText(repeat.value));
        if (!m_link.write(command::storeSlot(slot, repeat.value, m_controls.text1->text()))) {
            setLamp(SaveLamp, false);
            return;
        }
        m_link.Delay(500);
    }
    if (m_link.write(command::toneFrequency(tone.value)))
        m_link.Delay(200);
    setLamp(SaveLamp, false);
}

void SlotOperations::send()
{
    const CommandLink::Operation operation(m_link);
    setLamp(SendLamp, true);
    const CheckedValue tone = checkedToneFrequency(readNumber(m_controls.text3->text()));
    const CheckedValue speed = checkedSpeed(readNumber(m_controls.text4->text()));

    if (!m_link.write(command::toneFrequency(tone.value))) {
        setLamp(SendLamp, false);
        return;
    }
    m_link.Delay(200);
    // The text is read only now: it may have been edited during the pause.
    if (m_link.write(command::sendText(speed.value, m_controls.text1->text())))
        m_link.Delay(500);
    setLamp(SendLamp, false);
}

bool SlotOperations::eventFilter(QObject *watched, QEvent *event)
{
    const bool messageBox = watched == m_controls.text1;
    const bool toneBox = watched == m_controls.text3;
    if (messageBox && event->type() == QEvent::InputMethod)
        return upperCaseComposed(watched, static_cast<QInputMethodEvent *>(event));
    if (event->type() != QEvent::KeyPress || !(messageBox || toneBox))
        return QObject::eventFilter(watched, event);

    auto *key = static_cast<QKeyEvent *>(event);
    if (isEnter(key)) {
        send();
        return true;
    }
    if (messageBox) {
        const QString upper = upperCased(key->text());
        if (upper != key->text()) {
            // The box receives the upper-cased key as if it had been typed, so selection,
            // cursor and undo behave as for any other key.
            QKeyEvent typed(QEvent::KeyPress, key->key(), key->modifiers(), upper,
                            key->isAutoRepeat(), key->count());
            QCoreApplication::sendEvent(watched, &typed);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// Characters typed through an input method (dead keys, compose sequences) arrive as a commit
// rather than as key presses; they are typed characters all the same.
bool SlotOperations::upperCaseComposed(QObject *box, QInputMethodEvent *event)
{
    const QString upper = upperCased(event->commitString());
    if (upper == event->commitString())
        return false;
    QInputMethodEvent typed(event->preeditString(), event->attributes());
    typed.setCommitString(upper, event->replacementStart(), event->replacementLength());
    QCoreApplication::sendEvent(box, &typed);
    return true;
}

void SlotOperations::lightSlotLamp(int index)
{
    for (int i = 0; i < SlotButtonCount; ++i)
        setLamp(i, false);
    if (index >= 0 && index < SlotButtonCount)
        setLamp(index, true);
}

void SlotOperations::setLamp(int index, bool on)
{
    if (m_controls.setLamp)
        m_controls.setLamp(index, on);
}

} // namespace vesk
