// SPDX-License-Identifier: GPL-3.0-or-later
#include "setupcode.h"

#include "credentials.h"

#include <sodium.h>

#include <cstring>

namespace vesk::web {

namespace {

// Upper case, without the dash and blanks a user may type or paste with it.
QByteArray normalised(const QByteArray &code)
{
    QByteArray plain = code.toUpper();
    plain.removeIf([](char c) { return c == '-' || c == ' ' || c == '\t'; });
    return plain;
}

} // namespace

QByteArray SetupCode::generate()
{
    if (!sodiumReady())
        return {};
    const auto letters = uint32_t(std::strlen(Alphabet));
    QByteArray code;
    for (int i = 0; i < Length; ++i) {
        if (i == Length / 2)
            code += '-';
        code += Alphabet[randombytes_uniform(letters)];
    }
    return code;
}

SetupCode::SetupCode(QByteArray code) : m_code(normalised(code)) {}

bool SetupCode::check(const QByteArray &given)
{
    if (!open())
        return false;
    const QByteArray plain = normalised(given);
    // Only the length, which everyone knows, is compared in the open.
    const bool right =
        plain.size() == m_code.size() &&
        sodium_memcmp(plain.constData(), m_code.constData(), size_t(plain.size())) == 0;
    if (!right)
        ++m_wrong;
    return right;
}

} // namespace vesk::web
