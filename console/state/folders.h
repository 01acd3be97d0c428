#pragma once

#include <QString>
#include <QStringList>

namespace vesk {

// What the program knows about its own folder and the user's data folder when it decides where
// its files live.
struct FolderFacts {
    QString programFolder;      // the folder holding the program
    bool writable = false;      // the program may create files there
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

// Beside the program wherever that folder is writable, and for each file the program folder
// already holds; otherwise in the user's data folder. Backups need a folder that takes new
// files, so a program folder that is not writable never receives them. Without a user's data
// folder everything stays beside the program.
Folders chooseFolders(const FolderFacts &facts);

// The user's data folder for VESK, shared by every VESK program: the platform's generic data
// location plus "vesk" (~/.local/share/vesk on Linux, %LOCALAPPDATA%\vesk on Windows).
QString userDataFolder();

// The facts about programFolder and the user's data folder as they are on this machine.
FolderFacts folderFacts(const QString &programFolder);

// The folders in use for a program in programFolder. Creates the user's data folder when it is
// chosen for backups, so that a backup can be written there.
Folders foldersInUse(const QString &programFolder);

// One "name: path" line for each folder, for a program that shows where its files live.
QStringList folderLines(const Folders &folders);

} // namespace vesk
