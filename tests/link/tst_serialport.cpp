// SPDX-License-Identifier: GPL-3.0-or-later
// The serial port's contract on Linux (QSerialPort), with the units played on pseudo-terminals
// named as COM ports in a temporary program folder:
//   COM2  a unit that stays; COM3 and COM4 units that the cases unplug
//   COM6  a link to nothing; COM7 a port another program holds; COM9 no entry at all
#include "serialportcontract.h"

#include "port/systemserialport.h"
#include "state/delay.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

using namespace vesk;

namespace {

// A pseudo-terminal whose slave is a COM port. The test plays the device on the master side:
// each line "J..." it receives is answered with "#J" and the line.
class Pty {
public:
    Pty() : m_master(posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK))
    {
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
            return;
        m_slave = QString::fromLocal8Bit(ptsname(m_master));
        m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { take(); });
    }
    ~Pty() { closeMaster(); }

    bool link(const QString &path) const { return QFile::link(m_slave, path); }
    void send(const QByteArray &bytes) const
    {
        QVERIFY(::write(m_master, bytes.constData(), size_t(bytes.size())) == bytes.size());
    }
    void closeMaster()
    {
        m_notifier.reset();
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }
    bool valid() const { return !m_slave.isEmpty(); }

private:
    void take()
    {
        char buffer[512];
        ssize_t n;
        while (m_master >= 0 && (n = ::read(m_master, buffer, sizeof buffer)) > 0)
            m_line.append(buffer, n);
        qsizetype end;
        while ((end = m_line.indexOf("\r\n")) >= 0) {
            const QByteArray line = m_line.left(end);
            m_line.remove(0, end + 2);
            if (line.startsWith('J'))
                send("#J" + line.mid(1) + " CQ DE QZ\r\n");
        }
    }

    int m_master;
    QString m_slave;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QByteArray m_line;
};

// A program folder for one test, removed with the object. The ports folder has to exist before a
// link can be put in it.
struct Program {
    QTemporaryDir dir;
    Program() { QDir(dir.path()).mkdir("ports"); }
    QString port(int com) const { return dir.filePath(QStringLiteral("ports/com%1").arg(com)); }
};

} // namespace

class TestSerialPort : public SerialPortContract {
    Q_OBJECT
private slots:
    void nestedWaitEndsTheOuterOne();

protected:
    std::unique_ptr<SerialPort> makePort() override
    {
        m_holder.close();
        m_program = std::make_unique<Program>();
        m_unit = std::make_unique<Pty>();
        m_vanishing = std::make_unique<Pty>();
        m_vanishingOnWrite = std::make_unique<Pty>();
        m_held = std::make_unique<Pty>();
        for (const auto &[pty, com] : {std::pair{m_unit.get(), 2},
                                       {m_vanishing.get(), 3},
                                       {m_vanishingOnWrite.get(), 4},
                                       {m_held.get(), 7}})
            if (!pty->valid() || !pty->link(m_program->port(com)))
                qFatal("cannot place a pseudo-terminal as COM%d", com);
        return std::make_unique<SystemSerialPort>(ComPortNames(m_program->dir.path()));
    }
    QList<QPair<QByteArray, int>> failures() const override
    {
        return {{"no entry", porterror::NoSuchPort},
                {"dangling link", porterror::NoSuchPort},
                {"held by another program", porterror::PortBusy}};
    }
    int setUpFailure(const QByteArray &name) override
    {
        if (name == "dangling link") {
            QFile::link(m_program->dir.filePath("gone"), m_program->port(6));
            return 6;
        }
        if (name == "held by another program") {
            m_holder.setPortName(m_program->port(7));
            if (!m_holder.open(QIODevice::ReadWrite))
                qFatal("cannot hold COM7");
            return 7;
        }
        return 9;
    }
    int unitPort() const override { return 2; }
    QString unitDevice() const override
    {
        return QFileInfo(m_program->port(2)).canonicalFilePath();
    }
    // A pseudo-terminal refuses the modem lines; the port opens all the same. A Ctrl-Z is an
    // ordinary character.
    QByteArray greeting() const override { return "DA10 v1.23 S/N : 50731 \r\n#W\x1a\r\n"; }
    void greet() override { m_unit->send(greeting()); }
    int vanishingPort() const override { return 3; }
    void unplug() override { m_vanishing->closeMaster(); }
    int vanishingOnWritePort() const override { return 4; }
    void unplugUnseen() override { m_vanishingOnWrite->closeMaster(); }
    bool othersMayOpen(int comPort) override
    {
        QSerialPort other;
        other.setPortName(m_program->port(comPort));
        return other.open(QIODevice::ReadWrite);
    }

private:
    std::unique_ptr<Program> m_program;
    std::unique_ptr<Pty> m_unit, m_vanishing, m_vanishingOnWrite, m_held;
    QSerialPort m_holder;
};

// A wait begun by a handler that an arrival interrupted ends the waits around it.
void TestSerialPort::nestedWaitEndsTheOuterOne()
{
    const auto port = makePort();
    QVERIFY(port->open(2));
    WaitTimer wait;
    int depth = 0, deepest = 0;
    QList<QByteArray> reads;
    connect(port.get(), &SerialPort::portEvent, this, [&] {
        deepest = qMax(deepest, ++depth);
        if (depth == 1)
            QTimer::singleShot(30, [&] { m_unit->send("#WB\r\n"); });
        wait.Delay(150);
        reads.append(port->readInput());
        --depth;
    });
    QElapsedTimer clock;
    clock.start();
    m_unit->send("#WA\r\n");
    QTRY_COMPARE(reads.size(), 2);
    QCOMPARE(deepest, 2);
    QCOMPARE(reads[0], QByteArray("#WA\r\n#WB\r\n")); // the nested call read everything
    QCOMPARE(reads[1], QByteArray());
    // The nested wait ended the outer one: about 30 + 150 ms, not 150 + 150.
    QVERIFY(clock.elapsed() >= 180);
}

QTEST_MAIN(TestSerialPort)
#include "tst_serialport.moc"
