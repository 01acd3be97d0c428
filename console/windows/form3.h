// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "state/sharedstate.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace vesk {

class Shape;

// The connection-error window: no COM port with a QZ unit was found. Retry sets RetryChosen to
// 1, Exit to 0; both hide the window. Closing it by its close box leaves RetryChosen as it was.
class Form3 : public QDialog {
    Q_OBJECT
public:
    explicit Form3(SharedState &shared, QWidget *parent = nullptr);

    // Ports the scan skipped for a reason the user can act on, one plain line each, shown
    // under the window's own texts. Empty hides the lines.
    void setSkippedPorts(const QStringList &lines);

    QLabel *Image1 = nullptr;
    Shape *Shape1 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    Shape *Shape2 = nullptr;
    QPushButton *Command1 = nullptr; // Retry
    QPushButton *Command2 = nullptr; // Exit
    QLabel *Label3 = nullptr;        // skipped ports

protected:
    void showEvent(QShowEvent *event) override;

private:
    SharedState &m_shared;
};

} // namespace vesk
