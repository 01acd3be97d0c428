#include "state/folders.h"

#include "state/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace vesk {

namespace {

const QLatin1String PortsFolderName("ports");

QString besideOrUser(const FolderFacts &facts, bool besideProgram)
{
    return besideProgram ? facts.programFolder : facts.userDataFolder;
}

} // namespace

Folders foldersBesideProgram(const QString &programFolder)
{
    return Folders{programFolder, programFolder, programFolder};
}

Folders chooseFolders(const FolderFacts &facts)
{
    if (facts.writable || facts.userDataFolder.isEmpty())
        return foldersBesideProgram(facts.programFolder);
    return Folders{besideOrUser(facts, facts.holdsSettings), besideOrUser(facts, facts.holdsPorts),
                   facts.userDataFolder};
}

QString userDataFolder()
{
    const QString generic = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return generic.isEmpty() ? QString() : QDir(generic).filePath(QStringLiteral("vesk"));
}

FolderFacts folderFacts(const QString &programFolder)
{
    const QDir program(programFolder);
    return FolderFacts{
        programFolder,
        QFileInfo(programFolder).isWritable(),
        QFileInfo(program.filePath(QLatin1String(SettingsFileName))).isFile(),
        QFileInfo(program.filePath(PortsFolderName)).isDir(),
        userDataFolder(),
    };
}

Folders foldersInUse(const QString &programFolder)
{
    const Folders folders = chooseFolders(folderFacts(programFolder));
    if (folders.backups != programFolder)
        QDir().mkpath(folders.backups);
    return folders;
}

QStringList folderLines(const Folders &folders)
{
    return {
        QStringLiteral("settings: ") +
            QDir::toNativeSeparators(QDir(folders.settings).filePath(SettingsFileName)),
        QStringLiteral("ports: ") +
            QDir::toNativeSeparators(QDir(folders.ports).filePath(PortsFolderName)),
        QStringLiteral("backups: ") + QDir::toNativeSeparators(folders.backups),
    };
}

} // namespace vesk
