// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "state/services.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

namespace vesk::test {

// The windows' platform services as the tests give them: the folders set here, every message
// and question recorded in order, each question answered as told, and an exit recorded (the
// caller then has to stop on its own, which the tests check).
class FakeServices : public Services {
public:
    QString folder;         // the program's folder
    QString settingsFolder; // where VESK.INI is read; beside the program when empty
    QString backupFolder;   // where the folder rule puts backups; beside the program when empty
    bool answerYes = true;
    QStringList declined; // titles of the questions answered No whatever answerYes says
    QList<QPair<QString, QString>> messages; // title, text
    QStringList asked;                       // the questions' texts, in order
    QList<int> exits;
    // Runs while a message is shown, as the modal box would (e.g. a nested event loop).
    std::function<void(const QString &)> whileShown;

    // The messages' texts, in order.
    QStringList texts() const
    {
        QStringList texts;
        for (const auto &message : messages)
            texts << message.second;
        return texts;
    }

    QString programFolder() const override { return folder; }
    Folders folders() const override
    {
        Folders folders = foldersBesideProgram(folder);
        if (!settingsFolder.isEmpty())
            folders.settings = settingsFolder;
        if (!backupFolder.isEmpty())
            folders.backups = backupFolder;
        return folders;
    }
    bool askYesNo(QWidget *, const QString &title, const QString &text) override
    {
        asked << text;
        return answerYes && !declined.contains(title);
    }
    void showMessage(QWidget *, const QString &title, const QString &text) override
    {
        messages.append({title, text});
        if (whileShown)
            whileShown(text);
    }
    void exitProgram(int code) override { exits.append(code); }
};

} // namespace vesk::test
