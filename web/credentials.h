// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace vesk::web {

// The server's secrets in its data folder, each file readable by its owner only (mode 0600):
// "web-password" holds the password as one Argon2id string of libsodium (salt and cost
// included), "web-tokens" one SHA-256 hash (hex) a line of each API token. Neither the password
// nor a token is ever stored.
class Credentials {
public:
    explicit Credentials(QString folder);

    QString passwordPath() const;
    QString tokensPath() const;

    bool hasPassword() const;
    // Replaces the password. False, with a plain reason, when it cannot be stored.
    bool setPassword(const QByteArray &password, QString *why);
    bool checkPassword(const QByteArray &password) const;

    // A new random token (43 URL-safe characters), its hash added to the tokens file. Empty,
    // with a plain reason, when it cannot be stored.
    QByteArray newToken(QString *why);
    bool checkToken(const QByteArray &token) const;

private:
    bool writePrivate(const QString &path, const QByteArray &content, QString *why) const;

    QString m_folder;
};

// 32 random bytes from libsodium, URL-safe Base64 without padding.
QByteArray randomToken();

// Initialises libsodium once; false when it cannot be used.
bool sodiumReady();

} // namespace vesk::web
