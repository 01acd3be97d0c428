// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>

namespace vesk::web {

// The server's secrets in its data folder, each file readable by its owner only (mode 0600):
// "web-password" holds the password as one Argon2id string of libsodium (salt and cost
// included), "web-tokens" a line for each API token: its SHA-256 hash (hex) and when it was made
// (ISO 8601, UTC; a line of the hash alone is a token of unknown age). Neither the password nor
// a token is ever stored. "web-devices" holds the SHA-256 hashes of the known browsers' device
// tokens (see Devices), one a line, oldest first. A token is named by its id, the first 12 digits
// of its hash, which tells nothing of the token itself.
class Credentials {
public:
    struct Token {
        QByteArray id;
        QString created; // empty when not known
    };
    static constexpr int TokenIdLength = 12;

    explicit Credentials(QString folder);

    QString passwordPath() const;
    QString tokensPath() const;

    bool hasPassword() const;
    // Replaces the password. False, with a plain reason, when it cannot be stored.
    bool setPassword(const QByteArray &password, QString *why);
    // The two halves of setPassword: the Argon2id string of password (slow by design, and
    // safe on any thread; empty, with a plain reason, when it cannot be made), and storing it.
    static QByteArray hashPassword(const QByteArray &password, QString *why);
    bool storePasswordHash(const QByteArray &hash, QString *why);
    bool checkPassword(const QByteArray &password) const;
    // The stored Argon2id string; empty while no password is set. A new password gives a new
    // string (a new salt), so this tells when the password was changed.
    QByteArray passwordHash() const;

    // A new random token (43 URL-safe characters), its hash added to the tokens file. Empty,
    // with a plain reason, when it cannot be stored.
    QByteArray newToken(QString *why);
    bool checkToken(const QByteArray &token) const;
    static QByteArray tokenId(const QByteArray &token);
    // The stored tokens, oldest first.
    QList<Token> tokens() const;
    // Removes the token named id. False, with a plain reason, when there is none or the file
    // cannot be written.
    bool revokeToken(const QByteArray &id, QString *why);

    QString devicesPath() const;
    QList<QByteArray> deviceHashes() const;
    bool storeDevices(const QList<QByteArray> &hashes, QString *why) const;

private:
    QList<QByteArray> tokenLines() const;
    bool writePrivate(const QString &path, const QByteArray &content, QString *why) const;

    QString m_folder;
};

// What is wrong with password as a new password (at least MinPasswordLength characters); empty
// when nothing is.
inline constexpr int MinPasswordLength = 8;
QString passwordProblem(const QByteArray &password);

// Checks passwords against a stored hash, and hashes new ones, away from the event loop, so that
// the units' actions are not held up by Argon2id's deliberate cost: at most Workers jobs run at
// once, at most MaxWaiting wait their turn, and each answer comes back on the thread of the
// verifier.
class PasswordVerifier : public QObject {
    Q_OBJECT
public:
    static constexpr int Workers = 1;
    static constexpr int MaxWaiting = 8;

    explicit PasswordVerifier(QObject *parent = nullptr);
    ~PasswordVerifier() override;

    // False, and done is never called, when MaxWaiting checks wait already.
    bool verify(const QByteArray &hash, const QByteArray &password, std::function<void(bool)> done);
    // done gets the Argon2id string of password, or an empty one and the reason.
    bool hash(const QByteArray &password,
              std::function<void(const QByteArray &hash, const QString &why)> done);
    int waiting() const { return m_queued; }

private:
    // Runs job on the pool and hands its result to done on this thread; false when full.
    template <typename Result>
    bool run(std::function<Result()> job, std::function<void(const Result &)> done);

    QThreadPool m_pool;
    int m_queued = 0;
};

// 32 random bytes from libsodium, URL-safe Base64 without padding.
QByteArray randomToken();

// Initialises libsodium once; false when it cannot be used.
bool sodiumReady();

} // namespace vesk::web
