// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A headless Chromium driven through chromium-driver's WebDriver HTTP API: one browser session,
// its elements found by CSS selector, clicked and typed into, scripts run for what the page
// shows, and screenshots.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

class WebDriver {
public:
    static QString driverProgram()
    {
        return QStandardPaths::findExecutable(QStringLiteral("chromedriver"));
    }

    ~WebDriver()
    {
        if (!m_session.isEmpty())
            call("DELETE", QString());
        m_driver.terminate();
        if (!m_driver.waitForFinished(5000))
            m_driver.kill();
        m_driver.waitForFinished(2000);
    }

    // Starts the driver on a port it chooses and reports, and opens a browser window of width x
    // height.
    bool start(int width, int height)
    {
        m_driver.start(driverProgram(), {"--port=0", "--allowed-ips=127.0.0.1"});
        const quint16 port = reportedPort();
        if (port == 0)
            return false;
        m_base = QStringLiteral("http://127.0.0.1:%1").arg(port);
        for (int tries = 0; tries < 100 && !raw("GET", "/status", {}).value("ready").toBool();
             ++tries)
            QTest::qWait(100);
        const QJsonObject chrome{
            {"binary", QStandardPaths::findExecutable(QStringLiteral("chromium"))},
            {"args", QJsonArray{"--headless=new", "--no-sandbox", "--disable-gpu",
                                "--disable-dev-shm-usage", "--no-first-run",
                                QStringLiteral("--window-size=%1,%2").arg(width).arg(height)}}};
        const QJsonObject created =
            raw("POST", "/session",
                {{"capabilities",
                  QJsonObject{{"alwaysMatch", QJsonObject{{"browserName", "chrome"},
                                                          {"goog:chromeOptions", chrome}}}}}});
        m_session = created.value("value").toObject().value("sessionId").toString();
        m_lastError = QJsonDocument(created).toJson(QJsonDocument::Compact);
        return !m_session.isEmpty();
    }

    QString lastError() const { return m_lastError; }

private:
    // The port of "ChromeDriver was started successfully on port N."; 0 when none is reported.
    quint16 reportedPort()
    {
        static const QRegularExpression started(
            QStringLiteral("started successfully on port (\\d+)"));
        QByteArray output;
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired() && m_driver.state() != QProcess::NotRunning) {
            m_driver.waitForReadyRead(100);
            output += m_driver.readAllStandardOutput();
            const auto match = started.match(QString::fromUtf8(output));
            if (match.hasMatch())
                return quint16(match.captured(1).toUInt());
        }
        m_lastError = QString::fromUtf8(output);
        return 0;
    }

public:
    void open(const QString &url) { call("POST", "/url", {{"url", url}}); }
    void setViewport(int width, int height)
    {
        // The window's outer size is the viewport's in headless mode.
        call("POST", "/window/rect", {{"width", width}, {"height", height}});
    }

    // The first element that matches selector; empty when there is none.
    QString element(const QString &selector)
    {
        const QJsonValue value =
            call("POST", "/element", {{"using", "css selector"}, {"value", selector}});
        return value.toObject().value("element-6066-11e4-a52e-4f735466cecf").toString();
    }
    void click(const QString &selector)
    {
        call("POST", "/element/" + element(selector) + "/click");
    }
    void clear(const QString &selector)
    {
        call("POST", "/element/" + element(selector) + "/clear");
    }
    void type(const QString &selector, const QString &text)
    {
        call("POST", "/element/" + element(selector) + "/value", {{"text", text}});
    }

    // The value the script returns; the script runs in the page as a function body.
    QJsonValue run(const QString &script, const QJsonArray &arguments = {})
    {
        return call("POST", "/execute/sync", {{"script", script}, {"args", arguments}});
    }
    QString text(const QString &selector)
    {
        return run("const e = document.querySelector(arguments[0]); "
                   "return e ? (e.value !== undefined && e.tagName !== 'BUTTON' ? e.value "
                   ": e.textContent) : null;",
                   {selector})
            .toString();
    }

    // What the page shows beyond the viewport's width: every visible element outside it, a
    // control or heading whose text is wider than its box, a page that scrolls sideways. Empty
    // when nothing is cut off.
    QString cutOff()
    {
        return run(R"(
            const width = document.documentElement.clientWidth;
            const cut = [];
            for (const e of document.querySelectorAll('body *')) {
                const r = e.getBoundingClientRect();
                if (r.width === 0 && r.height === 0) continue;
                if (r.left < -0.5 || r.right > width + 0.5)
                    cut.push(`${e.tagName}.${e.className} ${Math.round(r.left)}..${Math.round(r.right)}`);
                else if (e.matches('button, a, label, h1, h2, h3, p') && e.scrollWidth > e.clientWidth + 1)
                    cut.push(`${e.tagName}.${e.className} text ${e.scrollWidth} in ${e.clientWidth}`);
            }
            if (document.documentElement.scrollWidth > width)
                cut.push(`page ${document.documentElement.scrollWidth} wide`);
            return cut.join('; ');)")
            .toString();
    }

    // True when the element that matches selector is rendered (not hidden, not inside a hidden
    // parent).
    bool visible(const QString &selector)
    {
        return run("const e = document.querySelector(arguments[0]); "
                   "return !!e && e.getClientRects().length > 0;",
                   {selector})
            .toBool();
    }

    bool screenshot(const QString &path)
    {
        const QByteArray png =
            QByteArray::fromBase64(call("GET", "/screenshot").toString().toLatin1());
        QFile file(path);
        return !png.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(png) == png.size();
    }

private:
    QJsonValue call(const QByteArray &method, const QString &path, const QJsonObject &body = {})
    {
        const QJsonObject answer = raw(method, "/session/" + m_session + path, body);
        if (answer.value("value").toObject().contains("error"))
            m_lastError = QJsonDocument(answer).toJson(QJsonDocument::Compact);
        return answer.value("value");
    }

    QJsonObject raw(const QByteArray &method, const QString &path, const QJsonObject &body)
    {
        QNetworkRequest request(QUrl(m_base + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        const QByteArray data = method == "GET" || method == "DELETE"
                                    ? QByteArray()
                                    : QJsonDocument(body).toJson(QJsonDocument::Compact);
        QNetworkReply *reply = m_network.sendCustomRequest(request, method, data);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        return answer;
    }

    QProcess m_driver;
    QNetworkAccessManager m_network;
    QString m_base;
    QString m_session;
    QString m_lastError;
};
