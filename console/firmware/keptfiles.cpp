// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmware/keptfiles.h"

#include "firmware/firmwareimage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace vesk {

namespace {

// True when path names no file, or a file holding exactly content.
bool freeOrHolding(const QString &path, const QByteArray &content)
{
    if (!QFileInfo::exists(path))
        return true;
    QFile file(path);
    // The size is compared first, so a file of another length is ruled out without being opened. A
    // file that cannot be opened counts as holding something else, which keeps snapshotPlace()
    // from choosing it.
    return QFileInfo(path).size() == content.size() && file.open(QIODevice::ReadOnly) &&
           file.readAll() == content;
}

} // namespace

PendingBackup::~PendingBackup()
{
    // A successful place() empties m_path, so this removes only a pending file that never became a
    // backup.
    if (!m_path.isEmpty())
        QFile::remove(m_path);
}

bool PendingBackup::create(const QString &target, QString *why)
{
    // Made in target's own folder, so the rename in place() stays within one file system.
    QTemporaryFile file(target + QStringLiteral(".XXXXXX.part"));
    // Without this the file would vanish with the local object when create() returns; from here
    // the destructor of PendingBackup sees to its removal.
    file.setAutoRemove(false);
    if (!file.open()) {
        *why = QStringLiteral("The backup folder %1 does not take a new file: %2")
                   .arg(QDir::toNativeSeparators(QFileInfo(target).absolutePath()),
                        file.errorString());
        return false;
    }
    // Closed at once: the programmer opens it by name.
    m_path = file.fileName();
    file.close();
    return true;
}

bool PendingBackup::filled() const
{
    // The size is asked of the disk afresh, as another process writes the file. A missing file has
    // size 0 and counts as not filled.
    return !m_path.isEmpty() && QFileInfo(m_path).size() > 0;
}

bool PendingBackup::place(const QString &target, const QString &oldBackup, QString *why)
{
    // The order matters because QFile::rename() does not overwrite: each name must be vacated
    // before the next file takes it. With a.bkp and oldback.bkp both present, the list is
    // oldback.bkp to oldback.bkp.1, a.bkp to oldback.bkp, then the pending file to a.bkp.
    QList<QPair<QString, QString>> renames;
    // What the rotation drops is only set aside here, and removed once all is in place.
    const QString dropped = oldBackup.isEmpty() ? target : oldBackup;
    QString setAside;
    if (fileExists(dropped)) {
        setAside = unusedNameBeside(dropped);
        renames.append({dropped, setAside});
    }
    if (!oldBackup.isEmpty() && fileExists(target))
        renames.append({target, oldBackup});
    renames.append({m_path, target});
    QPair<QString, QString> failed;
    if (!renameInTurn(renames, &failed)) {
        *why = QStringLiteral("The new backup could not be put in place: %1 could not be renamed "
                              "to %2; the earlier backups are as they were.")
                   .arg(QDir::toNativeSeparators(failed.first),
                        QDir::toNativeSeparators(failed.second));
        return false;
    }
    m_path.clear();
    if (!setAside.isEmpty())
        QFile::remove(setAside);
    return true;
}

bool renameInTurn(const QList<QPair<QString, QString>> &renames, QPair<QString, QString> *failed)
{
    for (qsizetype done = 0; done < renames.size(); ++done) {
        if (QFile::rename(renames[done].first, renames[done].second))
            continue;
        *failed = renames[done];
        // done stands at the pair that failed, so the first one undone is the pair before it: a
        // failure at index 2 undoes 1, then 0.
        while (done-- > 0)
            QFile::rename(renames[done].second, renames[done].first);
        return false;
    }
    return true;
}

QString unusedNameBeside(const QString &path)
{
    for (int number = 1;; ++number) {
        const QString name = path + QLatin1Char('.') + QString::number(number);
        if (!QFileInfo::exists(name))
            return name;
    }
}

QString snapshotPlace(const QString &firstChoice, const QByteArray &content, const QDateTime &now)
{
    if (freeOrHolding(firstChoice, content))
        return firstChoice;
    // Built on the text of firstChoice, so that the names keep its separators.
    const QFileInfo first(firstChoice);
    // For "82100123.mem" the extension is ".mem" and the stem below "82100123-"; a name without a
    // suffix leaves the extension empty.
    const QString extension =
        first.suffix().isEmpty() ? QString() : QLatin1Char('.') + first.suffix();
    const QString folder = firstChoice.chopped(first.fileName().size());
    const QString stem = first.fileName().chopped(extension.size()) + QLatin1Char('-');
    // The stamp runs from year to second in fixed width, so reversed name order puts later
    // snapshots first.
    const QStringList earlier =
        first.dir().entryList({stem + '*' + extension}, QDir::Files, QDir::Name | QDir::Reversed);
    for (const QString &name : earlier) {
        if (freeOrHolding(folder + name, content))
            return folder + name;
    }
    const QString stamped = folder + stem + now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // Two differing snapshots within one second get the plain stamp and the stamp with "-2".
    for (int number = 1;; ++number) {
        const QString name =
            stamped + (number == 1 ? QString() : QStringLiteral("-%1").arg(number)) + extension;
        if (freeOrHolding(name, content))
            return name;
    }
}

} // namespace vesk
