// SPDX-License-Identifier: GPL-3.0-or-later
#include "wirelog.h"

namespace qzsim {

// Appends stamped lines to a text file that open empties first; until an open succeeds, write
// drops what it is given.
bool WireLog::open(const QString &path)
{
    m_file.setFileName(path);
    return m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);
}

void WireLog::write(qint64 us, const char *kind, const QByteArray &text)
{
    if (!m_file.isOpen())
        return;
    // 1234567 us gives 1234.567 and 5 us gives 0.005.
    const QByteArray stamp =
        QByteArray::number(us / 1000) + '.' + QByteArray::number(us % 1000).rightJustified(3, '0');
    m_file.write(stamp + ' ' + kind + ' ' + text + '\n');
    m_file.flush();
}

} // namespace qzsim
