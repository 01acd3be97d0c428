// SPDX-License-Identifier: GPL-3.0-or-later
#include "state/folders.h"

#include "state/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <algorithm>

namespace vesk {

namespace {

// Settles where the settings, the ports folder and the backups live, and words the result for
// display. foldersInUse drives the choice: folderFacts gathers what the disk and the environment
// say, chooseFolders decides from those facts alone without touching the disk, and the backups
// folder is then created if needed. The resulting Folders value is handed to the remaining
// functions, which build paths and text lines from it.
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
    const bool ownFolder = facts.writable && !facts.systemFolder;
    if (ownFolder || facts.userDataFolder.isEmpty())
        return foldersBesideProgram(facts.programFolder);
    // For example, a program in /usr/bin with VESK.INI beside it but no "ports" folder gets
    // /usr/bin for settings and the user's data folder for the other two.
    return Folders{besideOrUser(facts, facts.holdsSettings), besideOrUser(facts, facts.holdsPorts),
                   facts.userDataFolder};
}

bool belongsToSystem(const QString &folder, const QStringList &systemFolders)
{
    // Both separators on every platform: the environment names Windows' folders with
    // backslashes, Qt with slashes.
    const auto clean = [](QString path) { return QDir::cleanPath(path.replace('\\', '/')); };
    const QString path = clean(folder);
    return std::any_of(systemFolders.cbegin(), systemFolders.cend(), [&](const QString &system) {
        const QString root = clean(system);
        // The slash added to the root keeps the match to whole folder names: "/usr" covers
        // "/usr/bin" but not "/usrdata". A cleaned root such as "C:/" already ends in one, and a
        // second would match nothing.
        return path.compare(root, Qt::CaseInsensitive) == 0 ||
               path.startsWith(root.endsWith('/') ? root : root + '/', Qt::CaseInsensitive);
    });
}

QStringList systemFolders()
{
    QStringList folders{"/usr", "/opt", "/bin", "/sbin", "/lib", "/lib64", "/snap"};
    for (const char *name : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432", "SystemRoot"}) {
        const QString folder = qEnvironmentVariable(name);
        // An unset variable must not enter the list: as an empty root it would become "/" above
        // and match every absolute Unix path.
        if (!folder.isEmpty())
            folders += folder;
    }
    // Windows' folder for the programs installed for one user (the installer's per-user mode):
    // an installed program, whose files belong in the user's data folder as well.
    const QString local = qEnvironmentVariable("LOCALAPPDATA");
    if (!local.isEmpty())
        folders += local + QStringLiteral("\\Programs");
    return folders;
}

bool takesNewFiles(const QString &folder)
{
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".vesk-probe-XXXXXX")));
    return probe.open(); // removed again when probe ends
}

QString userDataFolder()
{
    const QString generic = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // The empty result must stay empty, since chooseFolders tests for it; joining "vesk" to it
    // would give a path relative to the current folder.
    return generic.isEmpty() ? QString() : QDir(generic).filePath(QStringLiteral("vesk"));
}

FolderFacts folderFacts(const QString &programFolder)
{
    const QDir program(programFolder);
    // canonicalFilePath is empty for a path that does not exist, so the path as given is then
    // judged instead.
    const QString resolved = QFileInfo(programFolder).canonicalFilePath();
    const bool system =
        belongsToSystem(resolved.isEmpty() ? programFolder : resolved, systemFolders());
    // The values follow the member order of FolderFacts; swapped bools would still compile. The &&
    // keeps the probe file out of a system folder.
    return FolderFacts{
        programFolder,
        system,
        !system && takesNewFiles(programFolder),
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

QString portsFolder(const Folders &folders)
{
    return QDir(folders.ports).filePath(PortsFolderName);
}

QString portsFolderShown(const Folders &folders, bool *present)
{
    const QFileInfo folder(portsFolder(folders));
    // isDir follows links, so a link whose target is gone counts as absent, though its target is
    // still the path returned.
    if (present)
        *present = folder.isDir();
    return QDir::toNativeSeparators(folder.isSymLink() ? folder.symLinkTarget()
                                                       : folder.absoluteFilePath());
}

QString portsFolderLine(const Folders &folders)
{
    bool present = false;
    const QString path = portsFolderShown(folders, &present);
    // Both values go into one arg call, so a "%2" within the path is not taken for a placeholder.
    return QStringLiteral("ports folder: %1 (%2)")
        .arg(path, present
                       ? QStringLiteral("its links pin the COM numbers")
                       : QStringLiteral("not there: the COM numbers follow the system's order"));
}

QStringList folderLines(const Folders &folders)
{
    // Here a linked ports folder appears under the link's own path, not its target as in
    // portsFolderLine.
    return {
        QStringLiteral("settings: ") +
            QDir::toNativeSeparators(QDir(folders.settings).filePath(SettingsFileName)),
        QStringLiteral("ports: ") + QDir::toNativeSeparators(portsFolder(folders)),
        QStringLiteral("backups: ") + QDir::toNativeSeparators(folders.backups),
    };
}

} // namespace vesk
