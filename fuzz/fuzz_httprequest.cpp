// SPDX-License-Identifier: GPL-3.0-or-later
// vesk-web's request reader on arbitrary bytes from a client: requests one after another on one
// connection (each head, then the body its Content-Length declares), whole and as they arrive
// in pieces, under a small bound and the server's own.
#include "requesthead.h"

#include <cstddef>
#include <cstdint>

namespace {

using vesk::web::readRequestHead;
using vesk::web::RequestHead;

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void checkHead(const RequestHead &head, const QByteArray &received, qsizetype limit)
{
    switch (head.outcome) {
    case RequestHead::Outcome::Incomplete:
        check(received.size() < limit + 4);
        break;
    case RequestHead::Outcome::Refused:
        check(head.status >= 400 && head.status < 500 && !head.message.isEmpty());
        break;
    case RequestHead::Outcome::Complete:
        check(head.headBytes >= 4 && head.headBytes <= limit && head.headBytes <= received.size());
        check(received.mid(head.headBytes - 4, 4) == "\r\n\r\n");
        check(!head.method.isEmpty() && head.path.startsWith('/'));
        check(head.bodyLength >= 0 && !head.headers.contains("transfer-encoding"));
        for (auto it = head.headers.cbegin(); it != head.headers.cend(); ++it)
            check(!it.key().isEmpty() && it.key() == it.key().toLower());
        break;
    }
}

// Reads requests one after another as a connection does; a refused head ends the connection.
void readAll(const QByteArray &stream, qsizetype limit)
{
    qsizetype at = 0;
    while (at < stream.size()) {
        const QByteArray received =
            QByteArray::fromRawData(stream.constData() + at, stream.size() - at);
        const RequestHead head = readRequestHead(received, limit);
        checkHead(head, received, limit);
        if (head.outcome != RequestHead::Outcome::Complete)
            return;
        // A prefix that ends before the blank line is not yet a head: never another answer.
        const RequestHead early = readRequestHead(
            QByteArray::fromRawData(received.constData(), head.headBytes - 1), limit);
        check(early.outcome == RequestHead::Outcome::Incomplete);
        if (head.bodyLength > stream.size() - at - head.headBytes)
            return;
        at += head.headBytes + qsizetype(head.bodyLength);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray stream(reinterpret_cast<const char *>(data), qsizetype(size));
    readAll(stream, 16 * 1024);
    readAll(stream, 64);
    return 0;
}
