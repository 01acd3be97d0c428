// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

namespace vesk::web {

// The one-time code that lets the first password be set from the page: made at start while no
// password is stored, kept in memory only and written in the server's log, so that only whoever
// reads that log can set the password. Length characters of an alphabet without the look-alikes
// 0/O, 1/I/L, shown as two groups of five ("K7MQX-4RTNV"); typed in either case, with or without
// the dash and blanks. MaxWrong wrong codes close it until the server restarts, and so does its
// one use.
//
//   open --right--> open (until spent())
//        --wrong, fewer than MaxWrong so far--> open
//        --the MaxWrong-th wrong--> closed
//        --spent()--> closed
//   none (made empty) is closed from the start
class SetupCode {
public:
    static constexpr int Length = 10;
    static constexpr int MaxWrong = 10;
    static constexpr const char *Alphabet = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";

    // A new random code, as shown.
    static QByteArray generate();

    explicit SetupCode(QByteArray code = {});

    bool open() const { return !m_code.isEmpty() && m_wrong < MaxWrong && !m_spent; }
    // Whether given is the code, compared in constant time; a wrong one is counted. False
    // whenever it is closed.
    bool check(const QByteArray &given);
    void spend() { m_spent = true; }
    int wrong() const { return m_wrong; }

private:
    QByteArray m_code; // normalised: Length characters of Alphabet
    int m_wrong = 0;
    bool m_spent = false;
};

} // namespace vesk::web
