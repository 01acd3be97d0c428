// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "credentials.h"

#include "state/optiongroup.h"

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace vesk::web {

struct WebOptions {
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 8080;
    QList<int> comPorts; // --port N, each a unit
    QStringList devices; // --device PATH, each a unit numbered from 65 on
    QString tlsCert, tlsKey;
    QString dataFolder;        // --data-folder: where the password and tokens live
    QUrl publicUrl;            // --public-url: what browsers open through a reverse proxy
    QHostAddress trustedProxy; // --trusted-proxy: whose X-Forwarded-For is believed
    int replyTimeoutMs = 2000;
    std::optional<qint64> silenceAfterMs; // --silence-after: the keying watch's bound
    bool setPassword = false;
    bool newToken = false;
    bool listTokens = false;
    QByteArray revokeToken;  // --revoke-token ID
};

// The options, or the exit code and a message (the help, or what is wrong: exit code 2).
struct WebOptionsOutcome {
    std::optional<WebOptions> options;
    int exitCode = 0;
    QString message;
};
// Options that are not vesk-web's own go to more when it takes them (the broker's options,
// which vesk-web's entry file gives); the help then ends with its lines.
WebOptionsOutcome parseWebOptions(const QStringList &arguments, OptionGroup *more = nullptr);

// --set-password: reads the password twice from the terminal without echo, or once as a line
// from standard input, and stores its hash. --new-token: prints a new token once (its id to
// standard error). --list-tokens: each token's id and when it was made. --revoke-token ID:
// removes it; a running server closes the WebSockets opened with it within a second.
int runSetPassword(Credentials &credentials);
int runNewToken(Credentials &credentials);
int runListTokens(const Credentials &credentials);
int runRevokeToken(Credentials &credentials, const QByteArray &id);

} // namespace vesk::web
