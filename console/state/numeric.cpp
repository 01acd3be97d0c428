// SPDX-License-Identifier: GPL-3.0-or-later
#include "state/numeric.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>

namespace vesk {

namespace {

// Significant digits kept before the rest is folded into a sticky digit. Deciding the nearest
// double never needs more than 767 significant digits, so the folded value rounds the same.
constexpr std::size_t KeptDigits = 800;

// Far beyond any double's range; keeps the arithmetic on the scale and exponent finite.
constexpr long long ExponentLimit = 1'000'000'000;

// A carriage return is not among these, so it ends a number.
bool isIgnoredBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n';
}

// Only ASCII digits count; a digit of another script gives -1 and ends the number.
int digitOf(QChar c)
{
    return (c >= u'0' && c <= u'9') ? c.unicode() - u'0' : -1;
}

long long saturated(long long value)
{
    return std::clamp(value, -ExponentLimit, ExponentLimit);
}

} // namespace

bool NumberReader::feed(QChar c)
{
    if (m_state == State::Done)
        return false;
    if (isIgnoredBlank(c))
        return true;
    // Digits are taken before the switch because every state but Done accepts them.
    const int digit = digitOf(c);
    if (digit >= 0)
        return feedDigit(digit);
    switch (m_state) {
    case State::Start:
        // Moving to Integer here makes a second sign end the number.
        if (c == u'+' || c == u'-') {
            m_negative = (c == u'-');
            m_state = State::Integer;
            return true;
        }
        if (c == u'.') {
            m_state = State::Fraction;
            return true;
        }
        break;
    case State::Integer:
        if (c == u'.') {
            m_state = State::Fraction;
            return true;
        }
        // An exponent may follow whole digits as well as a fraction; from Start it is refused, so
        // "e5" reads 0.
        [[fallthrough]];
    case State::Fraction:
        if (c == u'e' || c == u'E') {
            m_state = State::ExponentStart;
            return true;
        }
        break;
    case State::ExponentStart:
        if (c == u'+' || c == u'-') {
            m_exponentNegative = (c == u'-');
            m_state = State::ExponentSign;
            return true;
        }
        break;
    case State::ExponentSign:
    case State::Exponent:
    case State::Done:
        break;
    }
    m_state = State::Done;
    return false;
}

bool NumberReader::feedDigit(int digit)
{
    switch (m_state) {
    case State::Start:
    case State::Integer:
        m_state = State::Integer;
        addMantissaDigit(char('0' + digit), true);
        return true;
    case State::Fraction:
        addMantissaDigit(char('0' + digit), false);
        return true;
    case State::ExponentStart:
    case State::ExponentSign:
    case State::Exponent:
        m_state = State::Exponent;
        // The product stays near ten times the limit before it is cut back, so it cannot overflow
        // however many exponent digits arrive.
        m_exponent = std::min(m_exponent * 10 + digit, ExponentLimit);
        return true;
    case State::Done:
        break;
    }
    return false;
}

// Keeps the number equal to m_digits, read as an integer, times ten to the power m_scale. For
// "0.05" the zero after the point lowers the scale to -1 and the 5 lowers it to -2, giving 5 times
// 10^-2.
void NumberReader::addMantissaDigit(char digit, bool beforePoint)
{
    if (m_digits.empty() && digit == '0') {
        if (!beforePoint)
            m_scale = saturated(m_scale - 1);
        return;
    }
    if (m_digits.size() < KeptDigits) {
        m_digits.push_back(digit);
        if (!beforePoint)
            m_scale = saturated(m_scale - 1);
        return;
    }
    // A digit folded away before the point still makes the number ten times larger, so the scale
    // rises; one after the point changes only the sticky flag.
    m_sticky = m_sticky || digit != '0';
    if (beforePoint)
        m_scale = saturated(m_scale + 1);
}

double NumberReader::value() const
{
    if (m_digits.empty())
        return 0.0;
    const long long exponent = saturated(m_scale + (m_exponentNegative ? -m_exponent : m_exponent));
    // The position of the leading digit: "12.5e3" has digits 125, scale -1 and exponent 3, so
    // exponent is 2 and magnitude 5, the five digits of 12500.
    const long long magnitude = exponent + static_cast<long long>(m_digits.size());
    const double sign = m_negative ? -1.0 : 1.0;
    if (magnitude > DBL_MAX_10_EXP + 1)
        return sign * DBL_MAX;
    // Below 10^-325, less than half the smallest subnormal, so the nearest double is 0.
    if (magnitude < DBL_MIN_10_EXP - DBL_DIG - 2)
        return 0.0;

    // The extra 1 places the text just above the kept digits, so an apparent tie rounds upwards as
    // the full number would. It lengthens the integer by one digit, hence the exponent one lower.
    std::string text = m_digits;
    if (m_sticky)
        text.push_back('1');
    const long long textExponent = exponent - (m_sticky ? 1 : 0);
    text += 'e';
    text += std::to_string(textExponent);

    double result = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result,
                                              std::chars_format::scientific);
    Q_UNUSED(end);
    // from_chars reports the same error for too large and too small and leaves result untouched,
    // so the magnitude tells them apart.
    if (error == std::errc::result_out_of_range)
        return magnitude > 0 ? sign * DBL_MAX : 0.0;
    if (error != std::errc() || result == 0.0)
        return 0.0;
    if (std::isinf(result))
        return sign * DBL_MAX;
    return sign * result;
}

double readNumber(QStringView text)
{
    NumberReader reader;
    for (QChar c : text) {
        if (!reader.feed(c))
            break;
    }
    return reader.value();
}

namespace {

template <typename T> std::optional<T> roundedInto(double value)
{
    // NaN fails both range comparisons below and would otherwise reach the cast.
    if (!std::isfinite(value))
        return std::nullopt;
    const double rounded = std::nearbyint(value); // default mode: half to even
    // The range is tested after rounding: for qint16, 32767.4 becomes 32767 and fits, while
    // 32767.5 becomes 32768 and gives nothing.
    if (rounded < double(std::numeric_limits<T>::min()) ||
        rounded > double(std::numeric_limits<T>::max()))
        return std::nullopt;
    return static_cast<T>(rounded);
}

} // namespace

std::optional<qint16> toInteger(double value)
{
    return roundedInto<qint16>(value);
}

std::optional<qint32> toLong(double value)
{
    return roundedInto<qint32>(value);
}

QString numberText(qint64 value)
{
    return QString::number(value);
}

QString numberText(double value)
{
    // Negative zero compares equal to 0.0, so it is caught here too.
    if (std::isnan(value) || value == 0.0)
        return QStringLiteral("0");
    if (std::isinf(value))
        value = std::copysign(DBL_MAX, value);
    // Fixed notation of DBL_MAX has 309 digits; of the smallest subnormal, 325 characters.
    char buffer[400];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (error != std::errc())
        return QStringLiteral("0");
    // to_chars writes no terminating null, so the length must come from end.
    return QString::fromLatin1(buffer, end - buffer);
}

} // namespace vesk
