// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmware/firmwarerules.h"

#include "state/numeric.h"

#include <QDir>

namespace vesk {

std::optional<QString> firmwareFileVersion(const QString &fileName)
{
    // Only the first two characters decide; the extension is not looked at.
    if (!fileName.startsWith(u"41"))
        return std::nullopt;
    // Characters 3 and 4 are not looked at; 5-6 and 7-8 hold the two numbers.
    const double major = readNumber(QStringView(fileName).mid(4, 2));
    // Positions count from 0, so mid(6, 2) takes characters 7 and 8. In "41100123.bin" the pairs
    // are "01" and "23", read as 1 and 23, which gives "1.23".
    const double minor = readNumber(QStringView(fileName).mid(6, 2));
    return numberText(major) + u'.' + numberText(minor);
}

QString versionTag(const QString &firmwareVersion)
{
    QString tag = firmwareVersion;
    tag.remove(u'.');
    // Cut before padding, so the tag has exactly four characters: "1.2" gives "0012", "12.34"
    // gives "0123" and an empty version "0000".
    return tag.left(3).rightJustified(4, u'0');
}

QString backupName(const QString &deviceModel, const QString &firmwareVersion)
{
    // The name depends on model and version alone, so a second backup of the same firmware gets
    // the same name. That is why FirmwareUpdate also passes a path for the old backup.
    return QStringLiteral("82") + deviceModel.right(2) + versionTag(firmwareVersion) +
           QStringLiteral(".bkp");
}

QString joinPath(const QString &folder, const QString &fileName)
{
    // Without this, an empty folder would turn "a.bkp" into "/a.bkp", a file in the root.
    if (folder.isEmpty())
        return fileName;
    const QChar separator = QDir::separator();
    // Qt writes paths with "/" on Windows too, so both endings count and no separator is doubled.
    if (folder.endsWith(separator) || folder.endsWith(u'/'))
        return folder + fileName;
    return folder + separator + fileName;
}

namespace {

QStringList programmerArguments(const QString &port, const QString &baud, const QString &operation)
{
    // The order matters: probeArguments takes the first ten elements, up to and including the baud
    // rate, so an option added before "-D" shifts its cut. "-D" turns off avrdude's chip erase.
    return {QStringLiteral("-q"),
            QStringLiteral("-q"),
            QStringLiteral("-p"),
            QStringLiteral("atmega328p"),
            QStringLiteral("-c"),
            programmerType(),
            QStringLiteral("-P"),
            port,
            QStringLiteral("-b"),
            baud,
            QStringLiteral("-D"),
            QStringLiteral("-U"),
            operation};
}

} // namespace

QString programmerType()
{
#ifdef Q_OS_WIN
    return QStringLiteral("arduino");
#else
    return QStringLiteral("stk500v1");
#endif
}

QStringList readBackArguments(const QString &port, const QString &backupPath)
{
    // The closing ":i" makes avrdude write Intel HEX, so despite its .bkp name a backup has the
    // format checkFirmwareFile accepts.
    return programmerArguments(port, QStringLiteral("57600"),
                               QStringLiteral("flash:r:") + backupPath + QStringLiteral(":i"));
}

QStringList writeArguments(const QString &port, qint32 uploadBaud, const QString &firmwarePath)
{
    // No "-V" is given, so avrdude verifies the flash after writing, and a mismatch fails the run.
    return programmerArguments(port, numberText(uploadBaud),
                               QStringLiteral("flash:w:") + firmwarePath + QStringLiteral(":i"));
}

QStringList probeArguments(const QString &port)
{
    // The options up to the baud rate, without an operation: avrdude then only enters the
    // bootloader and checks the chip's signature; "-n" keeps it from writing anything.
    return programmerArguments(port, QStringLiteral("57600"), QString()).mid(0, 10)
           << QStringLiteral("-n");
}

} // namespace vesk
