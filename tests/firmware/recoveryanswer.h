// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "windows/recoverydialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

namespace vesk::test {

// Answers the firmware window's recovery dialog as soon as it shows (after the look at the
// bootloader, which handles events meanwhile): the model and the file, then OK; Cancel when
// model is empty. *shown tells whether it came.
inline void answerRecoveryDialog(QWidget &window, const QString &model, const QString &image,
                                 bool *shown)
{
    *shown = false;
    auto *poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, poll, [&window, model, image, shown, poll] {
        auto *dialog = window.findChild<RecoveryDialog *>();
        if (!dialog || !dialog->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        *shown = true;
        if (model.isEmpty())
            return dialog->buttons->button(QDialogButtonBox::Cancel)->click();
        dialog->modelBox->setEditText(model);
        dialog->imageEdit->setText(image);
        dialog->buttons->button(QDialogButtonBox::Ok)->click();
    });
    poll->start(20);
}

} // namespace vesk::test
