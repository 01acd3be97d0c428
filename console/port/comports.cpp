// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/comports.h"

#include "port/comnumbers.h"

#include <QDir>
#include <QFileInfo>

namespace vesk {

namespace {

// Appends root/prefix0, root/prefix1, ... up to the first one that does not exist.
void appendNumbered(QStringList &names, const QString &root, const QString &prefix)
{
    for (int i = 0;; ++i) {
        const QString name = root + QLatin1Char('/') + prefix + QString::number(i);
        if (!QFileInfo::exists(name))
            return;
        names.append(name);
    }
}

} // namespace

ComPortNames::ComPortNames(QString programFolder, QString deviceRoot)
    : m_programFolder(std::move(programFolder)), m_deviceRoot(std::move(deviceRoot))
{
}

QString ComPortNames::systemName(int comPort) const
{
    if (comPort < 1)
        return {};
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(comPort);
#else
    const QDir pinned(m_programFolder + QStringLiteral("/ports"));
    // The folder's existence alone decides: an empty or incomplete "ports" folder does not fall
    // back to the numbering under the device root.
    if (pinned.exists()) {
        const QString name = pinned.filePath(QStringLiteral("com%1").arg(comPort));
        // exists() follows links, so an entry whose device is unplugged counts as no port and
        // gives an empty name.
        return QFileInfo::exists(name) ? name : QString();
    }
    const QStringList names = wineOrder();
    // COM numbers start at 1 and list positions at 0. With ttyS0, ttyS1 and ttyUSB0 present, COM3
    // takes position 2, ttyUSB0, while COM4 exceeds the size and gives an empty name.
    return comPort <= names.size() ? names.at(comPort - 1) : QString();
#endif
}

QString ComPortNames::deviceOf(int comPort) const
{
    const QString name = systemName(comPort);
#ifdef Q_OS_WIN
    return name;
#else
    if (name.isEmpty())
        return name;
    // canonicalFilePath() is empty when the file does not exist, which can happen if the device
    // vanishes after systemName() has found it.
    const QString target = QFileInfo(name).canonicalFilePath();
    return target.isEmpty() ? name : target;
#endif
}

QList<int> ComPortNames::existingPorts() const
{
#ifdef Q_OS_WIN
    return comNumbersOf(systemComPortNames());
#else
    const QDir pinned(m_programFolder + QStringLiteral("/ports"));
    if (pinned.exists()) {
        QStringList names;
        // QDir::System brings in device files, which QDir::Files alone leaves out.
        for (const QString &entry : pinned.entryList(QDir::System | QDir::Files))
            names.append(entry);
        QList<int> numbers;
        // The listing can hold links without a target, so each number is put through systemName()
        // again; what is reported here is thus also nameable there.
        for (const int comPort : comNumbersOf(names))
            if (!systemName(comPort).isEmpty())
                numbers.append(comPort);
        return numbers;
    }
    QList<int> numbers;
    // These numbers have no gaps, so the count is enough: three names give 1, 2 and 3.
    const qsizetype count = wineOrder().size();
    for (int comPort = 1; comPort <= count; ++comPort)
        numbers.append(comPort);
    return numbers;
#endif
}

QString devicePathOf(const QString &given, const QString &currentFolder, const QString &deviceRoot)
{
#ifdef Q_OS_WIN
    Q_UNUSED(currentFolder);
    Q_UNUSED(deviceRoot);
    return given;
#else
    if (QDir::isAbsolutePath(given))
        return given;
    // "./tty" given in /home becomes /home/tty: cleanPath() works on the text and follows no
    // links.
    const QString here = QDir::cleanPath(QDir(currentFolder).absoluteFilePath(given));
    if (given.contains(QLatin1Char('/')))
        return here;
    const QString device = QDir(deviceRoot).filePath(given);
    return !QFileInfo::exists(device) && QFileInfo::exists(here) ? here : device;
#endif
}

QStringList ComPortNames::wineOrder() const
{
    QStringList names;
    // The order fixes the numbers, and the list is built anew on each call: when ttyS2 joins ttyS0
    // and ttyS1, ttyUSB0 moves from COM3 to COM4.
    for (const char *prefix : {"ttyS", "ttyUSB", "ttyACM"})
        appendNumbered(names, m_deviceRoot, QLatin1String(prefix));
    return names;
}

} // namespace vesk
