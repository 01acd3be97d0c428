// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/recoverydialog.h"

#include "firmware/firmwarerules.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vesk {

// Builds the form and keeps OK in step with its two boxes. An edit of either runs updateOk(),
// which reads both through model() and image(), so OK is judged on the same trimmed values the
// caller receives. browse() only fills the file box, and that box's own change signal does the
// rest.
RecoveryDialog::RecoveryDialog(const QString &port, const QString &image, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Recover"));
    auto *text = new QLabel(
        QStringLiteral("%1 answers its bootloader, but no firmware identifies itself there. The "
                       "unit cannot say which it is: give the model on its label and the "
                       "firmware file to write through the bootloader.")
            .arg(port),
        this);
    text->setWordWrap(true);

    modelBox = new QComboBox(this);
    modelBox->setEditable(true);
    modelBox->addItem(QLatin1String(RequiredModel));
    // Adding the first item to an empty combo box selects it. Clearing the index and the text
    // makes the user name the model instead of accepting one by default.
    modelBox->setCurrentIndex(-1);
    modelBox->setEditText(QString());
    imageEdit = new QLineEdit(QDir::toNativeSeparators(image), this);
    browseButton = new QPushButton(QStringLiteral("Browse..."), this);
    auto *imageRow = new QHBoxLayout;
    imageRow->addWidget(imageEdit, 1);
    imageRow->addWidget(browseButton);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Model :"), modelBox);
    form->addRow(QStringLiteral("Firmware file :"), imageRow);
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addLayout(form);
    layout->addWidget(buttons);
    resize(420, sizeHint().height());

    connect(browseButton, &QPushButton::clicked, this, &RecoveryDialog::browse);
    connect(modelBox, &QComboBox::editTextChanged, this, &RecoveryDialog::updateOk);
    connect(imageEdit, &QLineEdit::textChanged, this, &RecoveryDialog::updateOk);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The boxes were filled before the signals were connected, so the first state of OK has to be
    // set by hand. It starts disabled, as the model is still empty.
    updateOk();
}

QString RecoveryDialog::model() const
{
    return modelBox->currentText().trimmed();
}

QString RecoveryDialog::image() const
{
    // The box shows native separators while callers get Qt's: on Windows C:\fw\a.bin comes back as
    // C:/fw/a.bin.
    return QDir::fromNativeSeparators(imageEdit->text().trimmed());
}

void RecoveryDialog::browse()
{
    const QString chosen = QFileDialog::getOpenFileName(
        this, QStringLiteral("Firmware file"), QFileInfo(image()).absolutePath(),
        QStringLiteral("Firmware (*.bin *.hex *.bkp);;All files (*)"));
    // A cancelled file dialog returns an empty name, and the path already in the box is then kept.
    if (!chosen.isEmpty())
        imageEdit->setText(QDir::toNativeSeparators(chosen));
}

void RecoveryDialog::updateOk()
{
    buttons->button(QDialogButtonBox::Ok)->setEnabled(!model().isEmpty() && !image().isEmpty());
}

} // namespace vesk
