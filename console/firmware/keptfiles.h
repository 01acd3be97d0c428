// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

namespace vesk {

// The files a firmware update keeps for the user, the flash backups and the memory snapshots,
// and the rules that keep an earlier one from being lost:
//
//   read-back run --> PendingBackup ("82100123.bkp.Ab12Cd.part", beside the backup)
//        | failed, or left it empty: the pending file goes; every earlier file stays as it was
//        | ended well and filled it: place()
//        v
//   oldback.bkp goes, 82100123.bkp becomes oldback.bkp, the pending file becomes 82100123.bkp
//   (a named file: the earlier one goes, the pending file takes its name); a step that fails
//   undoes the ones before it.
//
// A memory snapshot never replaces a file that holds anything else (snapshotPlace()).

// The empty file a read-back writes into, in the folder of the backup it is to become. It is
// removed with this object unless place() has put it in the backup's place.
class PendingBackup {
public:
    PendingBackup() = default;
    ~PendingBackup();
    PendingBackup(const PendingBackup &) = delete;
    PendingBackup &operator=(const PendingBackup &) = delete;

    // Creates the file beside target, named after it ("82100123.bkp.Ab12Cd.part"). False, with
    // a plain reason, when the folder does not take it.
    bool create(const QString &target, QString *why);

    // The file the read-back writes; empty before create().
    QString path() const { return m_path; }

    // True when the read-back left something in the file.
    bool filled() const;

    // Puts the file in target's place. With oldBackup, an earlier target becomes oldBackup and
    // the earlier oldBackup goes; without, an earlier target goes. False, with a plain reason,
    // when a step failed; every file is then as it was before.
    bool place(const QString &target, const QString &oldBackup, QString *why);

private:
    QString m_path;
};

// Renames each pair (from, to) in turn. When one fails, the renames done before it are undone
// in reverse order and failed names the pair that failed.
bool renameInTurn(const QList<QPair<QString, QString>> &renames, QPair<QString, QString> *failed);

// A name beside path that no file has: path with ".1", ".2", ... added.
QString unusedNameBeside(const QString &path);

// Where a memory snapshot of content is kept: firstChoice when no file has that name or the
// file holds exactly content; else the latest earlier snapshot beside it that holds exactly
// content (firstChoice's base name, "-" and anything: "82100123-20260116-153012.mem"); else
// the first free name among firstChoice's base name with the time now, then with "-2", "-3",
// ... after that. A file that holds anything else is never chosen, so no earlier snapshot is
// overwritten, and a run that saves the same memories again adds no file.
QString snapshotPlace(const QString &firstChoice, const QByteArray &content, const QDateTime &now);

} // namespace vesk
