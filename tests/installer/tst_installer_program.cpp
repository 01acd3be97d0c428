// SPDX-License-Identifier: GPL-3.0-or-later
// The installer program as delivered, read from its file: a 32-bit Windows GUI program, which
// both 32-bit and 64-bit Windows run, that needs no mingw runtime DLL beside it. The 64-bit
// build that the Wine tests run is read the same way, so the reader is seen to tell them apart.
#include <QFile>
#include <QStringList>
#include <QTest>

#include <optional>

namespace {

// What a Windows program file says about itself in its headers.
struct ProgramHeader {
    quint16 machine = 0;
    quint16 optionalMagic = 0;
    quint16 subsystem = 0;
    QStringList imports; // names of the DLLs it loads, lower case
};

quint32 readLe(const QByteArray &data, qint64 offset, int bytes)
{
    if (offset < 0 || offset + bytes > data.size())
        return 0;
    quint32 value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | quint8(data[offset + i]);
    return value;
}

// File offset of a relative virtual address, through the section table; -1 outside every section.
qint64 fileOffset(const QByteArray &data, qint64 sections, int count, quint32 rva)
{
    for (int i = 0; i < count; ++i) {
        const qint64 section = sections + 40 * i;
        const quint32 address = readLe(data, section + 12, 4);
        const quint32 size = readLe(data, section + 16, 4);
        if (rva >= address && rva < address + size)
            return qint64(readLe(data, section + 20, 4)) + (rva - address);
    }
    return -1;
}

std::optional<ProgramHeader> readHeader(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray data = file.readAll();
    if (!data.startsWith("MZ"))
        return std::nullopt;
    const qint64 pe = readLe(data, 0x3c, 4);
    if (data.mid(pe, 4) != QByteArray("PE\0\0", 4))
        return std::nullopt;

    ProgramHeader header;
    header.machine = quint16(readLe(data, pe + 4, 2));
    const int sectionCount = int(readLe(data, pe + 6, 2));
    const qint64 optional = pe + 24;
    const qint64 sections = optional + readLe(data, pe + 20, 2);
    header.optionalMagic = quint16(readLe(data, optional, 2));
    header.subsystem = quint16(readLe(data, optional + 68, 2));

    const qint64 directories = optional + (header.optionalMagic == 0x20b ? 112 : 96);
    const quint32 importRva = readLe(data, directories + 8, 4);
    qint64 descriptor = fileOffset(data, sections, sectionCount, importRva);
    for (; descriptor >= 0 && readLe(data, descriptor + 12, 4) != 0; descriptor += 20) {
        const qint64 name =
            fileOffset(data, sections, sectionCount, readLe(data, descriptor + 12, 4));
        if (name < 0)
            return std::nullopt;
        header.imports
            << QString::fromLatin1(data.mid(name, data.indexOf('\0', name) - name)).toLower();
    }
    return header;
}

} // namespace

class TestInstallerProgram : public QObject {
    Q_OBJECT

private slots:
    void header_data();
    void header();
};

void TestInstallerProgram::header_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("machine");
    QTest::addColumn<int>("optionalMagic");

    QTest::newRow("delivered: 32-bit x86") << QStringLiteral(VESK_INSTALL_EXE) << 0x14c << 0x10b;
    QTest::newRow("Wine tests' build: x64")
        << QStringLiteral(VESK_INSTALL64_EXE) << 0x8664 << 0x20b;
}

void TestInstallerProgram::header()
{
    QFETCH(QString, path);
    QFETCH(int, machine);
    QFETCH(int, optionalMagic);

    const auto header = readHeader(path);
    QVERIFY2(header, qPrintable(path + " is not a Windows program"));
    QCOMPARE(header->machine, machine);
    QCOMPARE(header->optionalMagic, optionalMagic);
    QCOMPARE(header->subsystem, 2); // Windows GUI: no console window
    QVERIFY(header->imports.contains("kernel32.dll"));
    for (const QString &dll : std::as_const(header->imports))
        QVERIFY2(!dll.startsWith("lib"), qPrintable("needs the mingw runtime DLL " + dll));
}

QTEST_GUILESS_MAIN(TestInstallerProgram)
#include "tst_installer_program.moc"
