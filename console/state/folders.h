// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace vesk {

// Where the program's files live.
//
// A program in a folder of its own that takes new files (a build tree, a portable folder, Windows
// beside vesk.exe) keeps everything beside itself. A program installed for the whole system
// never writes into its folder, even when it could (run as root or as Windows administrator):
// backups among the system's programs would be neither expected nor safe there. It still reads
// a VESK.INI or a "ports" folder that an administrator put beside it, and keeps every other file
// in the user's data folder.
//
// The system's folders: everything under /usr, /usr/local included (it holds programs shared
// by every user and on the PATH, installed by `make install`; none of them is a place for one
// user's backups), everything under /opt (add-on packages, whose changing files belong in
// /var/opt by the file-system hierarchy standard, and the folder of packages such as Chrome
// that the package manager installs there), the root's program folders (/bin, /sbin, /lib...,
// links to /usr on most systems), /snap, and on Windows "Program Files", "Program Files (x86)"
// and the Windows folder. Debian's packages put their programs nowhere else; packages from
// elsewhere use /opt.
//
// Whether a folder takes new files is tried by creating one: permission bits do not show the
// access rules of a Windows folder.

// What the program knows about its own folder and the user's data folder when it decides where
// its files live.
struct FolderFacts {
    QString programFolder;      // the folder holding the program
    bool systemFolder = false;  // the program folder belongs to the system: never written
    bool writable = false;      // a file could be created there (never tried in a system folder)
    bool holdsSettings = false; // VESK.INI lies there
    bool holdsPorts = false;    // a "ports" folder lies there
    QString userDataFolder;     // the user's own data folder for VESK; empty when there is none
};

// The folders the program's files live in.
struct Folders {
    QString settings; // where VESK.INI is read
    QString ports;    // where the "ports" folder that pins COM numbers is looked for
    QString backups;  // where firmware backups (and the memories saved with them) are written
    friend bool operator==(const Folders &, const Folders &) = default;
};

// Every file beside the program.
Folders foldersBesideProgram(const QString &programFolder);

// Beside the program when that folder is writable and not the system's; otherwise each file
// beside the program only if the program folder already holds it (VESK.INI, "ports", which are
// only read) and in the user's data folder if not. Backups need a folder that takes new files,
// so they always go to the user's data folder then. Without a user's data folder (a platform
// that names none) everything stays beside the program: there is no other place.
Folders chooseFolders(const FolderFacts &facts);

// Whether folder lies in one of systemFolders (or is one). Paths are compared after cleaning,
// with either separator and ignoring letter case: on Windows case never matters, and elsewhere
// a folder named like a system folder only has its files kept in the user's data folder.
bool belongsToSystem(const QString &folder, const QStringList &systemFolders);

// The system's folders on this machine: the fixed list above and, where they are set, the
// folders that %ProgramFiles%, %ProgramFiles(x86)%, %ProgramW6432% and %SystemRoot% name, and
// %LOCALAPPDATA%\Programs, where Windows installers put a program for one user.
QStringList systemFolders();

// Whether new files can be created in folder: tries one and removes it again.
bool takesNewFiles(const QString &folder);

// The user's data folder for VESK, shared by every VESK program: the platform's generic data
// location plus "vesk" (~/.local/share/vesk on Linux, %LOCALAPPDATA%\vesk on Windows).
QString userDataFolder();

// The facts about programFolder and the user's data folder as they are on this machine. The
// system rule sees programFolder with its links resolved, so a link to /usr/bin is the system's.
FolderFacts folderFacts(const QString &programFolder);

// The folders in use for a program in programFolder. Creates the user's data folder when it is
// chosen for backups, so that a backup can be written there.
Folders foldersInUse(const QString &programFolder);

// The "ports" folder itself (in folders.ports), where links pin COM numbers to devices.
QString portsFolder(const Folders &folders);

// Where the COM numbers come from, for a program that lists or scans ports: "ports folder: PATH
// (its links pin the COM numbers)", or, while there is none, "ports folder: PATH (not there: the
// COM numbers follow the system's order)". PATH is the folder a link named "ports" leads to.
QString portsFolderLine(const Folders &folders);
// The PATH of that line, and whether the folder is there.
QString portsFolderShown(const Folders &folders, bool *present = nullptr);

// One "name: path" line for each folder, for a program that shows where its files live.
QStringList folderLines(const Folders &folders);

} // namespace vesk
