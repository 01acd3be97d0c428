// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QPushButton;

namespace vesk {

// Asks what a unit that only answers its bootloader is to get: its model, which the unit cannot
// say (the one on its label), and the firmware file. OK is offered once both are given; the
// firmware procedure checks them before anything is written.
class RecoveryDialog : public QDialog {
    Q_OBJECT
public:
    // port names the unit's port in the text; image is the file offered first (may be empty).
    RecoveryDialog(const QString &port, const QString &image, QWidget *parent = nullptr);

    QString model() const;
    QString image() const;

    QComboBox *modelBox = nullptr; // editable; DA10 offered in its list
    QLineEdit *imageEdit = nullptr;
    QPushButton *browseButton = nullptr;
    QDialogButtonBox *buttons = nullptr;

private:
    void browse();
    void updateOk();
};

} // namespace vesk
