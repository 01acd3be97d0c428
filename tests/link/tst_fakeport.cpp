// SPDX-License-Identifier: GPL-3.0-or-later
// The test double of the serial port (fakes.h) keeps the contract of the real ports, so that
// what the tests built on it show holds on a real port too.
#include "fakeserialport.h"
#include "serialportcontract.h"

#include <QTest>

using namespace vesk;

// Runs the cases inherited from SerialPortContract on a FakeSerialPort. The overrides supply what
// those cases need: a port object, the number that plays each part, and ways to make it fail or
// vanish. They share m_port, which makePort sets, so it has to run before setUpFailure, unplug or
// unplugUnseen is called.
class TestFakePort : public SerialPortContract {
    Q_OBJECT

protected:
    std::unique_ptr<SerialPort> makePort() override
    {
        auto port = std::make_unique<FakeSerialPort>();
        FakeSerialPort *fake = m_port = port.get();
        for (const int com : {unitPort(), vanishingPort(), vanishingOnWritePort()})
            fake->setPort(com, FakeSerialPort::Behaviour::Device);
        // The reply to a J line comes 5 ms after the write, from the event loop, not from inside
        // the write call. With the fake as context, a pending reply is dropped if the fake is
        // destroyed first.
        fake->onWrite = [fake](const QByteArray &line) {
            if (line.startsWith('J'))
                QTimer::singleShot(5, fake, [fake] { fake->arrive("#J1 CQ DE QZ\r\n"); });
        };
        return port;
    }
    QList<QPair<QByteArray, int>> failures() const override
    {
        return {{"no entry", porterror::NoSuchPort},
                {"held by another program", porterror::PortBusy},
                {"not the user's", porterror::PermissionDenied},
                {"settings refused", porterror::SettingsRefused}};
    }
    int setUpFailure(const QByteArray &name) override
    {
        using Behaviour = FakeSerialPort::Behaviour;
        // The names must match those in failures() exactly; one that is not listed here, such as
        // "no entry", ends up as Absent.
        const Behaviour behaviour = name == "held by another program" ? Behaviour::Busy
                                    : name == "not the user's"        ? Behaviour::Denied
                                    : name == "settings refused"      ? Behaviour::Refuses
                                                                      : Behaviour::Absent;
        // COM9 is apart from ports 2, 3 and 4, which makePort made working devices.
        m_port->setPort(9, behaviour);
        return 9;
    }
    int unitPort() const override { return 2; }
    QString unitDevice() const override { return QStringLiteral("/dev/fake2"); }
    QByteArray greeting() const override { return FakeSerialPort().identification; }
    int vanishingPort() const override { return 3; }
    void unplug() override { m_port->unplug(); }
    int vanishingOnWritePort() const override { return 4; }
    void unplugUnseen() override { m_port->vanishAtWriteOf = "T"; }
    bool othersMayOpen(int) override { return true; }

private:
    FakeSerialPort *m_port = nullptr; // the port under test, owned by the case
};

QTEST_GUILESS_MAIN(TestFakePort)
#include "tst_fakeport.moc"
