// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The main window's memory-slot, Save and Send operations on their own, over a recording link.

#include "recordinglink.h"

#include "protocol/replies.h"
#include "windows/slotoperations.h"

#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <array>
#include <memory>

namespace vesk::test {

using Lines = QList<QByteArray>;

// The main window's four boxes and eight lamps, with the operations installed on them as the
// main window does it.
struct Console {
    SharedState shared;
    MainValues main;
    RecordingLink link;
    QWidget window;
    std::array<QLineEdit *, 4> text{};
    std::array<bool, 8> lamp{};
    std::unique_ptr<SlotOperations> ops;

    Console()
    {
        auto *layout = new QVBoxLayout(&window);
        for (QLineEdit *&box : text) {
            box = new QLineEdit(&window);
            layout->addWidget(box);
        }
        SlotControls controls{text[0], text[1], text[2], text[3],
                              [this](int index, bool on) { lamp.at(index) = on; }};
        ops = std::make_unique<SlotOperations>(shared, main, link, controls);
        text[0]->installEventFilter(ops.get());
        text[2]->installEventFilter(ops.get());
        window.show();
    }

    // A device that answers the slot requests, its records read by the receive handler's rule:
    // the record arrives a little later and is handled inside the sender's pause, with its own
    // short wait.
    void answerSlotRequests()
    {
        link.onWrite = [this](const QByteArray &line) {
            const int slot = line.size() > 1 ? line.at(1) - '0' : -1;
            if (slot < 1 || slot > 4)
                return;
            QString record;
            if (line.startsWith('J'))
                record = QStringLiteral("#J%1Memory %1 text\r\n").arg(slot);
            else if (line.startsWith('K'))
                record = QStringLiteral("#K%1 %2\r\n").arg(slot).arg(repeats[slot]);
            else
                return;
            QTimer::singleShot(20, &window, [this, record] {
                interpretRead(record, shared, main);
                link.Delay(50);
            });
        };
    }
    std::array<int, 5> repeats{0, 10, 20, 30, 40}; // the intervals the device reports, by slot

    QList<int> litLamps() const
    {
        QList<int> lit;
        for (int i = 0; i < int(lamp.size()); ++i)
            if (lamp[i])
                lit.append(i);
        return lit;
    }
};

inline QByteArray crlf(const char *text)
{
    return QByteArray(text) + "\r\n";
}

inline Lines crlfLines(std::initializer_list<const char *> texts)
{
    Lines lines;
    for (const char *text : texts)
        lines.append(crlf(text));
    return lines;
}

} // namespace vesk::test
