// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A 64-bit Wine prefix of its own for one test program, without display, Mono, Gecko or menu
// entries; Wine's files and caches stay in the fixture's temporary folder.
//
//   WinePrefix wine;
//   QVERIFY2(wine.create(), qPrintable(wine.error()));
//   QVERIFY(wine.linkComPort(2, sim.slavePath()));        // COM2 is qzsim's pseudo-terminal
//   const WineRun run = wine.run(exe, {"--version"});
//
// The destructor ends every process of the prefix.
// Logs the report a QtTest program under Wine wrote, passes left out, one line a message: a
// failure's own message is cut short at 1 KB, and the report of a failed run is longer.
void logReport(const QByteArray &report);

struct WineRun {
    int code = -1; // -1 when the program crashed or did not end in time
    QByteArray out;
    QByteArray err;
    QString describe() const;
};

class WinePrefix {
public:
    WinePrefix();
    ~WinePrefix();
    WinePrefix(const WinePrefix &) = delete;
    WinePrefix &operator=(const WinePrefix &) = delete;

    // Creates the prefix (wineboot). False, with error(), when Wine is missing or fails.
    bool create();
    QString error() const { return m_error; }

    QString driveC() const { return m_dir.filePath(QStringLiteral("prefix/drive_c")); }
    // The folder Windows calls %LOCALAPPDATA% for the prefix's user.
    QString localAppData() const;
    // A path in the fixture's temporary folder, outside the prefix.
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    // How a program under Wine names a Linux path (on drive Z:).
    static QString windowsPath(const QString &linuxPath);

    // COM n is target from now on (a pseudo-terminal); an empty target removes the port. A
    // program opens it by name at once, but Wine lists it nowhere: its serial driver announces
    // only the ports of its own configuration.
    bool linkComPort(int comPort, const QString &target);
    // COM n is target, and a port of Wine's configuration (HKLM\Software\Wine\Ports): from
    // Wine's next start on, its serial driver announces it as a Windows driver does, in
    // HKLM\HARDWARE\DEVICEMAP\SERIALCOMM and among the DOS device names. restart() ends the
    // running Wine. At each start the driver links the port to target again: change such a
    // port only with addComPort.
    bool addComPort(int comPort, const QString &target);
    // Ends every program of the prefix and Wine itself; the next program starts it afresh.
    bool restart();

    // Runs program (a Linux path to an .exe) under Wine with input on its standard input and
    // waits for its end; the environment adds extra.
    WineRun run(const QString &program, const QStringList &arguments, const QByteArray &input = {},
                int timeoutMs = 120000, const QProcessEnvironment &extra = {}) const;
    // Starts program under Wine without waiting for it; the environment adds extra.
    void start(QProcess &process, const QString &program, const QStringList &arguments,
               const QProcessEnvironment &extra = {}) const;
    // Waits until every program of the prefix has ended.
    bool waitIdle(int timeoutMs = 120000) const;
    // Ends every program of the prefix.
    void killAll() const;

    // Windows are drawn on display (":99") from now on, inside one Wine desktop of width x
    // height pixels, where Wine draws the frames and captions itself as Windows does.
    bool useDesktop(const QString &display, int width, int height);

    QProcessEnvironment environment() const { return m_env; }

private:
    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
    QString m_wine;
    QString m_wineserver;
    QString m_error;
};
