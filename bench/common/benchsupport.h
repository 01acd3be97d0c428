// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "state/services.h"

#include <QString>

#include <sys/resource.h>

#include <climits>
#include <cstdio>

namespace vesk::bench {

// Services for a window under measurement: no question is answered Yes, messages are printed
// (the first printLimit of them) and counted, and nothing ends the program.
class QuietServices : public Services {
public:
    QString folder;
    int messages = 0;
    int printLimit = INT_MAX;

    QString programFolder() const override { return folder; }
    bool askYesNo(QWidget *, const QString &, const QString &) override { return false; }
    void showMessage(QWidget *, const QString &, const QString &text) override
    {
        if (++messages <= printLimit)
            std::printf("message: %s\n", qPrintable(text));
    }
    void exitProgram(int) override {}
};

// CPU time this process has used, user and system, in seconds.
inline double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace vesk::bench
