// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QString>

// An X server of its own for one test (Xvfb), for Windows programs that show windows under
// Wine; the destructor stops it.
//
//   XScreen screen;
//   QVERIFY2(screen.start(1024, 768), qPrintable(screen.error()));
//   wine.useDesktop(screen.display(), 1024, 768);
//   QVERIFY(screen.save(path));                 // the whole screen as a PNG file
class XScreen {
public:
    XScreen() = default;
    ~XScreen();
    XScreen(const XScreen &) = delete;
    XScreen &operator=(const XScreen &) = delete;

    bool start(int width, int height);
    QString error() const { return m_error; }
    QString display() const { return m_display; }

    // Saves what the screen shows (ImageMagick's import).
    bool save(const QString &pngPath) const;

private:
    QProcess m_server;
    QString m_display;
    QString m_error;
};
