// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/session.h"
#include "port/systemserialport.h"
#include "state/folders.h"
#include "unit/keyingwatch.h"
#include "unit/replypacing.h"
#include "unit/unitconnection.h"

#include <QFile>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>
#include <memory>
#include <optional>

namespace vesk::cli {

// The program's exit codes.
namespace exitcode {
inline constexpr int Done = 0;
inline constexpr int UnitFailed = 1;  // the unit did not answer, answered wrongly, a firmware
                                      // step failed, or anything else failed once something
                                      // was sent to the unit
inline constexpr int BadInput = 2;    // bad usage or input; nothing was sent
inline constexpr int NoUnit = 3;      // no unit found
inline constexpr int PortRefused = 4; // the port is busy or not permitted
} // namespace exitcode

// A failure that ends the program with its exit code and message.
struct Failure {
    int code;
    QString message;
};

// The exit code a failure ends the program with. BadInput promises that nothing was sent: once
// anything was, a failure the command reports as bad input (a file it could not write after
// all, a question declined) ends with UnitFailed, as the unit may have been changed.
int exitCodeOf(const Failure &failure, bool sentAnything);
[[noreturn]] void fail(int code, const QString &message);
[[noreturn]] void badInput(const QString &message);

// The options that apply to every command, as they are written.
QStringList globalOptionNames();

// The options that apply to every command.
struct Options {
    std::optional<int> comPort;
    QString device;
    bool json = false;
    QString traceFile;
    int timeoutMs = 2000;
};

// Where the unit is reached and how results are printed. The unit's connection (reply-driven,
// without reconnecting: a lost unit ends the command) is made on first use and stays for every
// later action of the same invocation (a firmware command gives the port up for the programmer
// and takes it back). A failure of the connection (UnitFailure) ends the program (UnitFailed).
class Context {
public:
    // programFolder holds the program (and maybe avrdude); the folder rule decides from it where
    // the settings, the COM numbering and the backups live.
    Context(Options options, QString programFolder);
    ~Context();

    const Options &options() const { return m_options; }
    bool json() const { return m_options.json; }
    QString programFolder() const { return m_programFolder; }
    const Folders &folders() const { return m_folders; }

    // The connection to the unit, connecting first when not connected yet.
    UnitConnection &unit();
    // A unit that does not identify itself on the port given by --port or --device is kept all
    // the same, its port open (firmware recover). Before the first unit().
    void allowSilentUnit() { m_silentAllowed = true; }
    // The conversation with the unit at present.
    Session &session() { return unit().session(); }
    bool connected() const { return m_unit != nullptr; }
    // "COM2" or the device path given, and the device it resolves to.
    QString portName() const { return m_portName; }
    QString deviceName() const { return m_deviceName; }

    // Something went to the unit: a line was written, or the port was given up to another
    // program (which may write anything).
    bool sentAnything() const;

    // The unit's keying watch, made on first use: it reads the four memories at once (the
    // parameters read after it give it the speed; a use after a firmware run reads them again)
    // and then follows the replies and the echo for the rest of the invocation, so that a
    // command sees what an earlier one of a script let it watch.
    const KeyingWatch &keying();

    // Requests that must be answered, and commands without a reply (UnitConnection).
    void ask(const QByteArray &line) { unit().ask(line); }
    void tell(const QByteArray &line) { unit().tell(line); }

    // Results: a JSON document (with --json) or plain lines.
    void printJson(const QJsonValue &document);
    void print(const QString &line);
    void printPartial(const QString &text); // no line end, flushed at once
    void warn(const QString &line);         // standard error

    // Ends the current wait at once (Ctrl-C).
    void interrupt();

    // Waits out the last pause and closes the port.
    void close();

private:
    void connect();
    void connectByName(const QString &name, std::optional<int> comPort);
    bool bootloaderAnswers(const QString &silent);
    int identifyWaitMs() const;

    Options m_options;
    QString m_programFolder;
    Folders m_folders;
    std::unique_ptr<QFile> m_trace;
    std::unique_ptr<UnitConnection> m_unit;
    std::unique_ptr<KeyingWatch> m_keying; // watches m_unit
    SystemSerialPort *m_port = nullptr;    // the connection's
    ReplyPacing *m_replies = nullptr;      // the connection's
    QString m_portName;
    QString m_deviceName;
    bool m_silentAllowed = false;
    QTextStream m_out;
    QTextStream m_err;
};

// One action, checked in full before anything is sent: run() does the work.
struct Action {
    bool needsUnit = true;
    std::function<void(Context &)> run;
};

// A command of the command table. parse() checks the command's own arguments and either gives
// the action or throws a Failure with BadInput; it reads any input file and checks that any
// output file can be written (checkOutputFile), but never touches the unit. So a bad input ends
// the program before the port is opened.
struct Command {
    QString name;
    QString synopsis; // as in the overview
    QString summary;
    QString help;           // the command's own help, after its synopsis
    bool scriptable = true; // may stand in a run script
    std::function<Action(const QStringList &arguments)> parse;
};

// The command table, in the order of the overview.
const QList<Command> &commands();
const Command *findCommand(const QString &name);

// Arguments of one command: options given as "--name value" or "--flag", and positional words.
class Arguments {
public:
    // valueOptions take a value, flags do not; any other "--word" is refused. "--" ends the
    // options.
    Arguments(const QString &command, const QStringList &arguments, const QStringList &valueOptions,
              const QStringList &flags = {});

    const QStringList &positional() const { return m_positional; }
    std::optional<QString> value(const QString &option) const;
    bool flag(const QString &flag) const { return m_flags.contains(flag); }

    // Refuses fewer than min or more than max positional words.
    void expectPositional(int min, int max, const QString &what) const;

private:
    QString m_command;
    QStringList m_positional;
    QMap<QString, QString> m_values;
    QStringList m_flags;
};

// Checks a value with one of the strict input rules; a refused one throws BadInput.
template <typename C> auto take(const C &checked)
{
    if (!checked)
        badInput(checked.error);
    return *checked;
}

// Splits a script line into words: blanks separate, double or single quotes group, a
// backslash in double quotes keeps the next character. Throws BadInput for an open quote.
QStringList splitScriptLine(const QString &line);

// Reads a whole file, "-" for standard input; throws BadInput when it cannot.
QByteArray readInputFile(const QString &path, const QString &what);

// Throws BadInput unless the file path ("-" for standard output) can be written now: it is no
// folder, its folder exists and takes a new file, and a file already there may be replaced.
// Nothing is left behind.
void checkOutputFile(const QString &path, const QString &what);

// The command table's entries, one function per command file.
Command portsCommand();
Command infoCommand();
Command memoryCommand();
Command playCommand();
Command sendCommand();
Command configCommand();
Command firmwareCommand();
Command monitorCommand();
Command runCommand();

} // namespace vesk::cli
