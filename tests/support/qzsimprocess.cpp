// SPDX-License-Identifier: GPL-3.0-or-later
#include "qzsimprocess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

// Runs the simulator as a child process and turns its log file into records, lines and events that
// a test can assert on. start() has to come first: it settles the log's path and takes the slave's
// path from the first line of standard output. The queries on the traffic then go through log(),
// which reads on in the file and keeps what it has parsed in mutable members, so they can be
// repeated, also inside a waitFor() condition. Standard error stays a separate channel so that a
// message there cannot be taken for the slave's path.
QzSim::QzSim()
{
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
}

QzSim::~QzSim()
{
    stop();
}

QString QzSim::program()
{
    return QStringLiteral(QZSIM_PATH);
}

bool QzSim::start(const QStringList &arguments, int timeoutMs)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder: %1").arg(m_dir.errorString());
        return false;
    }
    QStringList args = arguments;
    const qsizetype log = args.indexOf(QStringLiteral("--log"));
    if (log >= 0 && log + 1 < args.size()) {
        m_logPath = args.at(log + 1);
    } else {
        m_logPath = m_dir.filePath(QStringLiteral("wire.log"));
        args << QStringLiteral("--log") << m_logPath;
    }
    m_process.start(program(), args);
    if (!m_process.waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("qzsim did not start: %1").arg(m_process.errorString());
        return false;
    }
    m_started = true;
    // The time limit begins anew here, so a start can take about twice timeoutMs. A printed line
    // is looked for before the process state, so a simulator that prints its path and ends at once
    // still counts as started.
    QDeadlineTimer deadline(timeoutMs);
    while (!m_process.canReadLine()) {
        if (m_process.state() == QProcess::NotRunning || deadline.hasExpired()) {
            m_error = QStringLiteral("qzsim printed no slave path: %1")
                          .arg(QString::fromLocal8Bit(m_process.readAllStandardError()));
            return false;
        }
        m_process.waitForReadyRead(50);
    }
    m_slavePath = QString::fromLocal8Bit(m_process.readLine()).trimmed();
    return true;
}

QList<QzSim::Record> QzSim::log() const
{
    // Reads on from where the last call stopped; a line still being written waits for later.
    QFile file(m_logPath);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(m_logOffset))
        return m_records;
    const QByteArray more = file.readAll();
    // The offset counts an unfinished last line as read, because m_partial holds it until its
    // newline comes: "12.5 in 4C0D0A\n13.0 o" yields one record, and "13.0 o" waits.
    m_logOffset += more.size();
    m_partial += more;
    const qsizetype end = m_partial.lastIndexOf('\n');
    if (end < 0)
        return m_records;
    for (const QByteArray &line : m_partial.left(end).split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 3)
            continue;
        Record record;
        record.ms = fields.at(0).toDouble();
        // Takes all that follows the second space, not just the third field, because an event's
        // text may hold spaces. In "12.5 in 4C0D0A" it skips 4 + 2 + 2 = 8 characters.
        const QByteArray rest = line.mid(fields.at(0).size() + fields.at(1).size() + 2);
        if (fields.at(1) == "in" || fields.at(1) == "out") {
            record.direction = fields.at(1) == "in" ? Direction::In : Direction::Out;
            record.bytes = QByteArray::fromHex(rest);
        } else {
            record.bytes = rest;
        }
        m_records.append(record);
    }
    m_partial.remove(0, end + 1);
    return m_records;
}

QByteArray QzSim::joined(Direction direction) const
{
    QByteArray bytes;
    for (const Record &record : log())
        if (record.direction == direction)
            bytes += record.bytes;
    return bytes;
}

QByteArray QzSim::received() const
{
    return joined(Direction::In);
}

QByteArray QzSim::sent() const
{
    return joined(Direction::Out);
}

// Joins records before splitting, as a line can be spread over several: "J" at 10 ms and "1\r\n"
// at 12 ms give one line "J1" at 10 ms.
QList<QzSim::Line> QzSim::lines(Direction direction) const
{
    QList<Line> result;
    Line current;
    bool started = false;
    for (const Record &record : log()) {
        if (record.direction != direction)
            continue;
        for (char c : record.bytes) {
            // CR and LF each end a line; started keeps the LF after a CR from adding an empty one,
            // so blank lines are dropped too.
            if (c == '\r' || c == '\n') {
                if (started)
                    result.append(current);
                current = {};
                started = false;
                continue;
            }
            if (!started)
                current.ms = record.ms;
            started = true;
            current.text += c;
        }
    }
    // Text without a line end yet is returned as well, so the last line may still grow by the next
    // call.
    if (started)
        result.append(current);
    return result;
}

QList<QzSim::Line> QzSim::receivedLines() const
{
    return lines(Direction::In);
}

QList<QzSim::Line> QzSim::sentLines() const
{
    return lines(Direction::Out);
}

QList<QzSim::Record> QzSim::events() const
{
    QList<Record> result;
    for (const Record &record : log())
        if (record.direction == Direction::Event)
            result.append(record);
    return result;
}

int QzSim::opens() const
{
    int count = 0;
    for (const Record &record : events())
        count += record.bytes == "open" ? 1 : 0;
    return count;
}

bool QzSim::lastReceived(const QList<QByteArray> &texts) const
{
    const QList<Line> arrived = receivedLines();
    if (arrived.size() < texts.size())
        return false;
    // Compares the tail: with 5 lines arrived and 2 texts, indexes 3 and 4 are checked. An empty
    // list of texts always matches.
    for (qsizetype i = 0; i < texts.size(); ++i)
        if (arrived[arrived.size() - texts.size() + i].text != texts[i])
            return false;
    return true;
}

bool QzSim::waitFor(const std::function<bool(const QzSim &)> &condition, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition(*this)) {
        if (deadline.hasExpired())
            return false;
        // Lets a serial port or timer living in this thread work while the test waits.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    return true;
}

int QzSim::stop(int timeoutMs)
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(timeoutMs)) {
            m_process.kill();
            m_process.waitForFinished(timeoutMs);
            return m_exitCode = -1;
        }
        // An exit code means something only after a normal exit, so a crash becomes -1.
        m_exitCode = m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    } else if (m_started) { // it ended by itself (unplugged, or a fault)
        m_exitCode = m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    return m_exitCode;
}
