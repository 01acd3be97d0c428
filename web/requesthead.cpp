// SPDX-License-Identifier: GPL-3.0-or-later
#include "requesthead.h"

#include <QList>

namespace vesk::web {

namespace {

// Reads a request head out of the bytes received so far, keeping nothing between calls: while the
// outcome is Incomplete, the caller calls again with a longer buffer. Each broken rule returns a
// refused head at once, and the outcome becomes Complete only after the last check. From then on
// headBytes and bodyLength say where the body starts and how long it is.
bool isDigits(const QByteArray &text)
{
    // Eighteen digits always fit a qint64, so toLongLong in readRequestHead cannot overflow.
    if (text.isEmpty() || text.size() > 18)
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

RequestHead refused(int status, const QByteArray &message)
{
    RequestHead head;
    head.outcome = RequestHead::Outcome::Refused;
    head.status = status;
    head.message = message;
    return head;
}

// Headers that must not carry two different values.
bool single(const QByteArray &name)
{
    return name == "content-length" || name == "host" || name == "origin";
}

} // namespace

RequestHead readRequestHead(const QByteArray &received, qsizetype limit)
{
    const qsizetype end = received.indexOf("\r\n\r\n");
    // A blank line that ends beyond limit counts as none. The buffer is then longer than limit as
    // well, so the answer is 431 and never a wait for more bytes.
    if (end < 0 || end + 4 > limit) {
        if (received.size() >= limit)
            return refused(431, "the request's headers exceed " + QByteArray::number(limit / 1024) +
                                    " KB");
        return {};
    }
    // Splitting at the line feed leaves a carriage return on the lines, which trimmed() removes.
    const QList<QByteArray> lines = received.left(end).split('\n');
    const QList<QByteArray> first = lines.first().trimmed().split(' ');
    // Two spaces in a row make an empty fourth part and so fail the size test.
    if (first.size() != 3 || first[0].isEmpty() || !first[1].startsWith('/') ||
        !first[2].startsWith("HTTP/1."))
        return refused(400, "malformed request line");
    RequestHead head;
    head.method = first[0];
    const qsizetype question = first[1].indexOf('?');
    head.path = question < 0 ? first[1] : first[1].left(question);
    head.query = question < 0 ? QByteArray() : first[1].mid(question + 1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Refuses a line without a colon (-1) and one with an empty name (0).
        if (colon <= 0)
            return refused(400, "malformed header line");
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        // Equal repeats pass. For names outside single(), insert replaces the value, so the last
        // one wins.
        if (single(name) && head.headers.contains(name) && head.headers.value(name) != value)
            return refused(400, "conflicting " + name + " headers");
        head.headers.insert(name, value);
    }
    head.headBytes = end + 4;
    head.keepAlive =
        first[2] == "HTTP/1.1" && head.headers.value("connection").toLower() != "close";
    head.upgrade = head.headers.value("upgrade").toLower() == "websocket";
    // Its presence is enough, whatever the value: the body's end is found by Content-Length alone.
    if (head.headers.contains("transfer-encoding"))
        return refused(411, "send the body with a Content-Length");
    const QByteArray length = head.headers.value("content-length");
    if (!length.isEmpty() && !isDigits(length))
        return refused(400, "malformed Content-Length");
    head.bodyLength = length.isEmpty() ? 0 : length.toLongLong();
    head.outcome = RequestHead::Outcome::Complete;
    return head;
}

} // namespace vesk::web
