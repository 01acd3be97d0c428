// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli.h"

#include "firmware/firmwarerules.h"
#include "firmware/firmwareupdate.h"
#include "firmware/toolrunner.h"
#include "port/comports.h"
#include "port/portscan.h"
#include "state/delay.h"
#include "state/settings.h"
#include "state/suggestion.h"
#include "unit/replypacing.h"
#include "unit/unitactions.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cstdio>

namespace vesk::cli {

// Throws a Failure and does not return, so a function that returns a value may end in a call to it
// without a return statement. The code travels with the message until the catcher turns it into
// the exit code through exitCodeOf.
void fail(int code, const QString &message)
{
    throw Failure{code, message};
}

// For usage and input errors found while parsing. The command parsers rely on it not returning:
// the code after a call takes the checked condition as met.
void badInput(const QString &message)
{
    fail(exitcode::BadInput, message);
}

QStringList globalOptionNames()
{
    return {QStringLiteral("--port"),   QStringLiteral("--device"),  QStringLiteral("--json"),
            QStringLiteral("--trace"),  QStringLiteral("--timeout"), QStringLiteral("--help"),
            QStringLiteral("--version")};
}

// Just one combination is changed: BadInput (2) after something was sent becomes UnitFailed (1).
// NoUnit (3) and PortRefused (4) pass through even when something was sent.
int exitCodeOf(const Failure &failure, bool sentAnything)
{
    return failure.code == exitcode::BadInput && sentAnything ? exitcode::UnitFailed : failure.code;
}

// ---- Context --------------------------------------------------------------------------------

Context::Context(Options options, QString programFolder)
    : m_options(std::move(options)), m_programFolder(std::move(programFolder)),
      m_folders(foldersInUse(m_programFolder)), m_out(stdout), m_err(stderr)
{
}

// Covers the paths that leave by an exception. After an explicit close() it does nothing more,
// since m_unit is null by then.
Context::~Context()
{
    close();
}

UnitConnection &Context::unit()
{
    if (!m_unit)
        connect();
    return *m_unit;
}

// A --timeout above IdentificationWaitMs lengthens the wait for the identification, but a smaller
// one does not shorten it. The "nothing identified itself" message uses the same figure.
int Context::identifyWaitMs() const
{
    return qMax(IdentificationWaitMs, m_options.timeoutMs);
}

// Builds the connection in m_unit and then attaches it to a port. --device is looked at first,
// then --port, and without either the ports are scanned. A port that cannot be used ends in a
// Failure, so a normal return means the connection has been set up.
void Context::connect()
{
    // Done before the port is opened, so an unwritable trace path is still plain bad input with
    // nothing sent. Truncate drops an earlier trace, and Unbuffered keeps written lines from
    // waiting in the file's buffer should the program end early.
    if (!m_options.traceFile.isEmpty()) {
        m_trace = std::make_unique<QFile>(m_options.traceFile);
        if (!m_trace->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            badInput(QStringLiteral("cannot write the trace file %1: %2")
                         .arg(m_options.traceFile, m_trace->errorString()));
    }
    // ReplyPacing refers to the port object itself. Moving the unique_ptr into the connection
    // below changes the owner but not the object's address, so that reference stays good.
    auto port = std::make_unique<SystemSerialPort>(ComPortNames(m_folders.ports));
    auto replies = std::make_unique<ReplyPacing>(*port);
    // Borrowed pointers, taken before ownership moves to UnitConnection. They are good for as long
    // as the connection holds the two objects, so nothing here may delete them.
    m_port = port.get();
    m_replies = replies.get();
    m_replies->setTrace(m_trace.get());
    m_unit = std::make_unique<UnitConnection>(std::move(port), UnitPlace{}, std::move(replies));
    m_unit->setNamedFailures(false);
    m_unit->setReconnecting(false);
    m_unit->setReplyTimeout(m_options.timeoutMs);
    m_unit->setIdentifyTimeout(identifyWaitMs());

    // A device path wins when both options are given. It is resolved against the current folder,
    // and nullopt for the port number tells connectByName to use the name.
    if (!m_options.device.isEmpty())
        return connectByName(devicePathOf(m_options.device, QDir::currentPath()), std::nullopt);
    if (m_options.comPort)
        return connectByName(QString(), m_options.comPort);

    // The stored COM port is read here, on the path without an explicit port, because it serves as
    // the scan's starting point.
    const Settings settings =
        readSettingsFile(QDir(m_folders.settings).filePath(QLatin1String(SettingsFileName)));
    const ScanOutcome scan = m_unit->scan(settings.comPort);
    // Refused ports are reported ahead of "no unit found", since a unit may sit on a port another
    // program holds. The script sees exit code 4 in that case and 3 when no port was refused.
    if (!scan.found()) {
        if (!scan.refused.isEmpty())
            fail(exitcode::PortRefused,
                 QStringLiteral("no unit found; these ports could not be opened:\n  ") +
                     scan.refused.join(QStringLiteral("\n  ")));
        fail(exitcode::NoUnit, QStringLiteral("no unit found on COM%1 to COM%2 (see "
                                              "\"vesk-cli ports --probe\")")
                                   .arg(settings.comPort)
                                   .arg(qMax<int>(settings.comPort, LastComPort)));
    }
    m_unit->attach(UnitPlace{scan.comPort, QString()});
    m_portName = QStringLiteral("COM%1").arg(scan.comPort);
    m_deviceName = m_port->deviceName(scan.comPort);
}

// Takes either a system name or a COM number: with comPort set, name is not used. It opens the
// port first and then waits for the identification, so that a port that will not open and a unit
// that stays silent get different messages.
void Context::connectByName(const QString &name, std::optional<int> comPort)
{
    const bool opened = comPort ? m_port->open(*comPort) : m_port->openSystemName(name);
    // Set before the result of opening is examined, because the failure texts below use both
    // names.
    m_portName = comPort ? QStringLiteral("COM%1").arg(*comPort) : name;
    m_deviceName = comPort ? m_port->deviceName(*comPort) : name;
    if (!opened) {
        const int error = m_port->openError();
        const QString text =
            refusalText(comPort.value_or(0), m_deviceName, error, m_port->openErrorText());
        // Busy and not permitted mean the port exists but is held back, which is exit code 4.
        // Other errors, such as a port that is not there, count as no unit, exit code 3.
        if (error == porterror::PortBusy || error == porterror::PermissionDenied)
            fail(exitcode::PortRefused, text);
        fail(exitcode::NoUnit, QStringLiteral("no unit found: ") + text);
    }
    // attach() stands first in the condition, so the unit gets its chance to identify itself even
    // when silence is allowed. With m_silentAllowed set, a silent port is then kept open and no
    // bootloader is asked for here.
    if (m_unit->attach(UnitPlace{comPort.value_or(0), comPort ? QString() : name}) ||
        m_silentAllowed)
        return;
    // Dividing by 1000.0 keeps fractions: a wait of 2500 ms reads as 2.5 s, not 2 s.
    const QString silent = QStringLiteral("nothing identified itself on %1 within %2 s")
                               .arg(m_portName)
                               .arg(identifyWaitMs() / 1000.0);
    // Both outcomes end with NoUnit. The probe merely decides whether the message can point to
    // firmware recover, with the port option written as the user gave it.
    if (bootloaderAnswers(silent))
        fail(exitcode::NoUnit,
             QStringLiteral("no unit identifies itself on %1, but its bootloader answers: the "
                            "unit's firmware does not start (as after a write cut short). "
                            "\"vesk-cli %2 firmware recover FILE --model %3\" writes a firmware "
                            "through the bootloader")
                 .arg(m_portName,
                      comPort ? QStringLiteral("--port %1").arg(*comPort)
                              : QStringLiteral("--device ") + name,
                      QLatin1String(RequiredModel)));
    fail(exitcode::NoUnit, QStringLiteral("no unit found: ") + silent);
}

// The port opened, yet nothing identified itself there: a unit whose firmware does not start
// still has its bootloader, which the programmer asks for the chip's signature (nothing else).
bool Context::bootloaderAnswers(const QString &silent)
{
    warn(silent + QStringLiteral("; asking for a bootloader there"));
    // The probe gets a state, runner and timer of its own, which live until this function returns,
    // so its findings do not mix with the session's state.
    SharedState shared;
    ProcessToolRunner runner;
    WaitTimer timer;
    FirmwareUpdate update(shared, *m_unit, runner, timer);
    update.setProgramFolder(m_programFolder);
    return update.probeBootloader().answered;
}

// False until connect() has made the ReplyPacing, so failures during parsing keep the BadInput
// exit code.
bool Context::sentAnything() const
{
    return m_replies && m_replies->sentAnything();
}

// The unit starts afresh after the reset: so does the conversation.
const KeyingWatch &Context::keying()
{
    // The first use creates the watch, which queues the read, and a later use queues another read
    // when the memories are not known. Both meet in the listen() below, which waits for the
    // answers. With four memories and the default timeout of 2000 ms the limit is 2 * 4 * 2000 =
    // 16000 ms, and the wait ends sooner when the memories are known or nothing is pending.
    if (!m_keying) {
        m_keying = std::make_unique<KeyingWatch>(unit()); // queues its read of the memories
        // Not after a later connect (a firmware run's): an action queued then would run inside
        // whatever request of a command waits next. Read again below instead.
        m_keying->setReadsMemories(false);
    } else if (!m_keying->memoriesKnown()) {
        m_keying->readMemories();
    }
    // The read runs now; a unit that does not answer leaves the memories unknown.
    session().listen(2 * UnitMemoryCount * m_options.timeoutMs,
                     [this] { return m_keying->memoriesKnown() || !m_unit->pending(); });
    // Returned even when the wait ran out, so a caller has to check memoriesKnown() before it uses
    // the memories.
    return *m_keying;
}

// Takes an array or an object. A bare number or string would come out as an empty object, because
// toObject() gives that for other types. Compact form puts one document on one line, which lets a
// reader split a script's results by lines.
void Context::printJson(const QJsonValue &document)
{
    const QJsonDocument doc =
        document.isArray() ? QJsonDocument(document.toArray()) : QJsonDocument(document.toObject());
    m_out << QString::fromUtf8(doc.toJson(QJsonDocument::Compact)) << '\n';
    m_out.flush();
}

void Context::print(const QString &line)
{
    m_out << line << '\n';
    m_out.flush();
}

void Context::printPartial(const QString &text)
{
    m_out << text;
    m_out.flush();
}

// Goes to standard error so that results on standard output, JSON above all, can be parsed without
// these lines in between.
void Context::warn(const QString &line)
{
    m_err << "vesk-cli: " << line << '\n';
    m_err.flush();
}

// Uses m_unit directly rather than unit() or session(), which would open a connection just to
// interrupt it.
void Context::interrupt()
{
    if (m_unit)
        m_unit->session().interrupt();
}

// May be called more than once. An interrupted session skips finish(), so Ctrl-C does not have to
// wait out the last pause.
void Context::close()
{
    if (m_unit && !m_unit->session().interrupted())
        m_unit->session().finish();
    // The watch goes first because it follows m_unit and must not outlive it.
    m_keying.reset();
    m_unit.reset();
}

// ---- Arguments ------------------------------------------------------------------------------

Arguments::Arguments(const QString &command, const QStringList &arguments,
                     const QStringList &valueOptions, const QStringList &flags)
    : m_command(command)
{
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &word = arguments[i];
        // Words without a leading "--" are positional, which includes a single "-" for standard
        // input. The first bare "--" is dropped and later ones are kept: "a -- --x --" gives the
        // positional words a, --x and --.
        if (optionsEnded || !word.startsWith(QLatin1String("--")) || word.size() == 2) {
            if (word == QLatin1String("--") && !optionsEnded)
                optionsEnded = true;
            else
                m_positional.append(word);
            continue;
        }
        if (flags.contains(word)) {
            // A flag given twice is accepted, unlike an option with a value, as repeating it
            // cannot contradict the first.
            m_flags.append(word);
        } else if (valueOptions.contains(word)) {
            if (i + 1 >= arguments.size())
                badInput(QStringLiteral("%1: %2 needs a value").arg(command, word));
            if (m_values.contains(word))
                badInput(QStringLiteral("%1: %2 given twice").arg(command, word));
            // Takes the next word whatever it looks like, so "--tone --reverse" makes "--reverse"
            // the value of --tone and leaves its refusal to the value's own check. Stepping i
            // keeps the value from being parsed again as a word.
            m_values.insert(word, arguments[++i]);
        } else {
            // The suggestion also considers the global options, which are not accepted at this
            // place but may be what was meant.
            badInput(QStringLiteral("%1: unknown option %2%3 (see \"vesk-cli help %1\")")
                         .arg(command, word,
                              didYouMean(word, valueOptions + flags + globalOptionNames())));
        }
    }
}

// nullopt means the option was not given, which differs from an option given with an empty value.
std::optional<QString> Arguments::value(const QString &option) const
{
    const auto it = m_values.constFind(option);
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

void Arguments::expectPositional(int min, int max, const QString &what) const
{
    if (m_positional.size() < min)
        badInput(QStringLiteral("%1: missing %2 (see \"vesk-cli help %1\")").arg(m_command, what));
    // Names the first surplus word: with max 1 and the words a b c, at(1) is b.
    if (m_positional.size() > max)
        badInput(QStringLiteral("%1: unexpected argument \"%2\" (see \"vesk-cli help %1\")")
                     .arg(m_command, m_positional.at(max)));
}

// ---- helpers --------------------------------------------------------------------------------

QStringList splitScriptLine(const QString &line)
{
    QStringList words;
    QString word;
    // Kept apart from word being empty, so that "" between blanks yields an empty word instead of
    // vanishing.
    bool inWord = false;
    QChar quote;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        // A null quote means outside quotes. In double quotes a backslash takes the next character
        // as it is, so "a\"b" gives a"b. In single quotes it is an ordinary character.
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else if (c == u'\\' && quote == u'"' && i + 1 < line.size())
                word += line[++i];
            else
                word += c;
            continue;
        }
        if (c == u' ' || c == u'\t') {
            if (inWord)
                words.append(word);
            word.clear();
            inWord = false;
        } else if (c == u'"' || c == u'\'') {
            // A quote does not end the word before it: a"b c"d is the single word ab cd.
            quote = c;
            inWord = true;
        } else {
            // Outside quotes a backslash is an ordinary character, so a path such as C:\x
            // survives.
            word += c;
            inWord = true;
        }
    }
    if (!quote.isNull())
        badInput(QStringLiteral("a quote %1 is not closed").arg(quote));
    // The last word has no blank after it to store it.
    if (inWord)
        words.append(word);
    return words;
}

QByteArray readInputFile(const QString &path, const QString &what)
{
    QFile file;
    const bool opened = path == QLatin1String("-")
                            ? file.open(stdin, QIODevice::ReadOnly)
                            : (file.setFileName(path), file.open(QIODevice::ReadOnly));
    if (!opened)
        badInput(QStringLiteral("cannot read the %1 %2: %3").arg(what, path, file.errorString()));
    return file.readAll();
}

void checkOutputFile(const QString &path, const QString &what)
{
    if (path == QLatin1String("-"))
        return;
    if (QFileInfo(path).isDir())
        badInput(QStringLiteral("cannot write the %1 %2: it is a folder").arg(what, path));
    // The same way the file is written later: a new file beside it, renamed over it.
    QSaveFile probe(path);
    if (!probe.open(QIODevice::WriteOnly))
        badInput(QStringLiteral("cannot write the %1 %2: %3").arg(what, path, probe.errorString()));
    // Drops the temporary file without the rename, so a file already at the path keeps its
    // content.
    probe.cancelWriting();
}

const QList<Command> &commands()
{
    // Built on the first call and kept until the program ends, so the pointers findCommand() hands
    // out stay valid.
    static const QList<Command> table{portsCommand(),    infoCommand(),    memoryCommand(),
                                      playCommand(),     sendCommand(),    configCommand(),
                                      firmwareCommand(), monitorCommand(), runCommand()};
    return table;
}

// Compares exactly, upper and lower case included, and gives nullptr for an unknown name, which
// the caller must handle.
const Command *findCommand(const QString &name)
{
    for (const Command &command : commands())
        if (command.name == name)
            return &command;
    return nullptr;
}

} // namespace vesk::cli
