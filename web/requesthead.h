// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHash>

namespace vesk::web {

// The head of one HTTP/1.x request (request line and headers), read from the front of what a
// connection received: a pure rule on bytes, so that the reader is tested and fuzzed alone.
struct RequestHead {
    enum class Outcome {
        Incomplete, // the blank line has not arrived yet (and the head is within its bound)
        Complete,   // headBytes bytes make the head; the body follows them
        Refused,    // status and message say why; the connection is answered and closed
    };
    Outcome outcome = Outcome::Incomplete;
    int status = 0;
    QByteArray message;

    QByteArray method;
    QByteArray path;                       // without the query
    QByteArray query;                      // after "?", undecoded
    QHash<QByteArray, QByteArray> headers; // names in lower case
    qsizetype headBytes = 0;               // the request line, the headers and the blank line
    qint64 bodyLength = 0;                 // Content-Length, 0 without one
    bool keepAlive = true;                 // HTTP/1.1 without "Connection: close"
    bool upgrade = false;                  // "Upgrade: websocket"
};

// Reads the head at the start of received. Its bounds: at most limit bytes up to the blank
// line (431 beyond); one request line of three parts with an absolute path and HTTP/1.x (400);
// header lines of "name: value" (400); Content-Length digits only and one value (400); no
// Transfer-Encoding (411: chunked bodies are refused); at most one value of Host and Origin.
RequestHead readRequestHead(const QByteArray &received, qsizetype limit);

} // namespace vesk::web
