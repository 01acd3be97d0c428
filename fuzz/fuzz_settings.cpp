// SPDX-License-Identifier: GPL-3.0-or-later
// Settings reading on arbitrary file contents, and the number reading it stands on.
#include "state/numeric.h"
#include "state/settings.h"

#include <QIODevice>

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// Hands out its content a few bytes at a time, as a slow pipe would.
class TrickleDevice : public QIODevice {
public:
    explicit TrickleDevice(QByteArray content) : m_content(std::move(content))
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = std::min({maxSize, qint64(3), m_content.size() - m_position});
        std::copy_n(m_content.constData() + m_position, count, data);
        m_position += count;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_content;
    qint64 m_position = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray content(reinterpret_cast<const char *>(data), qsizetype(size));

    // The result does not depend on how the bytes arrive.
    const vesk::Settings settings = vesk::readSettings(content);
    TrickleDevice trickle(content);
    check(vesk::readSettings(trickle) == settings);

    // Every number read is finite and its text reads back to the same value.
    const double number = vesk::readNumber(QString::fromLatin1(content));
    check(std::isfinite(number));
    const QString text = vesk::numberText(number);
    check(vesk::readNumber(text) == number);
    check(!text.contains(u'e') && !text.contains(u','));
    return 0;
}
