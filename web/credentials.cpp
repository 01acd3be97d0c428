// SPDX-License-Identifier: GPL-3.0-or-later
#include "credentials.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSaveFile>

#include <sodium.h>

namespace vesk::web {

namespace {

// Keeps the password, the access tokens and the known devices in three files of one folder, and
// hashes and checks passwords with libsodium. The password is stored as an Argon2id string and
// tokens as SHA-256 hashes, so the files do not hold them in clear. Credentials caches nothing:
// each check reads its file again, so a changed file counts at once. Writes go through
// writePrivate(), which replaces the whole file. PasswordVerifier moves the slow password work to
// a thread pool and delivers each result through the event loop of its own thread.
QByteArray tokenHash(const QByteArray &token)
{
    return QCryptographicHash::hash(token, QCryptographicHash::Sha256).toHex();
}

// Libsodium's check of a password against its stored Argon2id string; thread-safe.
bool verifyPassword(const QByteArray &stored, const QByteArray &password)
{
    // A libsodium string fits in crypto_pwhash_STRBYTES with its closing zero, so a longer value
    // cannot be one. An empty value, which passwordHash() gives when the file cannot be opened,
    // matches no password.
    if (!sodiumReady() || stored.isEmpty() || stored.size() >= crypto_pwhash_STRBYTES)
        return false;
    return crypto_pwhash_str_verify(stored.constData(), password.constData(),
                                    quint64(password.size())) == 0;
}

} // namespace

bool sodiumReady()
{
    // sodium_init() gives 0 the first time, 1 when already initialised and -1 on failure. The
    // static runs it once, even when several workers arrive together.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

QByteArray randomToken()
{
    QByteArray bytes(32, Qt::Uninitialized);
    randombytes_buf(bytes.data(), size_t(bytes.size()));
    // 32 bytes give 43 characters of the URL-safe alphabet without padding, so a token needs no
    // quoting in a cookie or header.
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

Credentials::Credentials(QString folder) : m_folder(std::move(folder)) {}

QString Credentials::passwordPath() const
{
    return QDir(m_folder).filePath(QStringLiteral("web-password"));
}

QString Credentials::tokensPath() const
{
    return QDir(m_folder).filePath(QStringLiteral("web-tokens"));
}

QString Credentials::devicesPath() const
{
    return QDir(m_folder).filePath(QStringLiteral("web-devices"));
}

QList<QByteArray> Credentials::deviceHashes() const
{
    QList<QByteArray> hashes;
    QFile file(devicesPath());
    if (!file.open(QIODevice::ReadOnly))
        return hashes;
    // A SHA-256 hash in hex is 64 characters: a longer line is not one, nor a file of more than
    // the devices kept.
    for (const QByteArray &line : file.read(65 * 4096).split('\n'))
        if (line.trimmed().size() == 64)
            hashes.append(line.trimmed());
    return hashes;
}

bool Credentials::storeDevices(const QList<QByteArray> &hashes, QString *why) const
{
    // One hash a line in the order given, so deviceHashes() reads them back oldest first.
    QByteArray content;
    for (const QByteArray &hash : hashes)
        content += hash + '\n';
    return writePrivate(devicesPath(), content, why);
}

bool Credentials::hasPassword() const
{
    QFile file(passwordPath());
    return file.open(QIODevice::ReadOnly) && file.size() > 0;
}

QByteArray Credentials::hashPassword(const QByteArray &password, QString *why)
{
    if (!sodiumReady()) {
        *why = QStringLiteral("libsodium cannot be initialised");
        return {};
    }
    char hash[crypto_pwhash_STRBYTES];
    // The salt is random and part of the string, so hashing the same password twice gives
    // different strings: compare with verifyPassword(), not by equality.
    if (crypto_pwhash_str(hash, password.constData(), quint64(password.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        *why = QStringLiteral("not enough memory to hash the password");
        return {};
    }
    return QByteArray(hash);
}

bool Credentials::storePasswordHash(const QByteArray &hash, QString *why)
{
    // The browsers known under the old password are not known under the new one.
    if (!writePrivate(passwordPath(), hash + '\n', why))
        return false;
    // Done only after the new hash is on disk, so a failed write leaves the old password with its
    // devices. A Devices object already loaded keeps its own list until forgetAll().
    QFile::remove(devicesPath());
    return true;
}

bool Credentials::setPassword(const QByteArray &password, QString *why)
{
    const QByteArray hash = hashPassword(password, why);
    return !hash.isEmpty() && storePasswordHash(hash, why);
}

QString passwordProblem(const QByteArray &password)
{
    // Characters, not bytes: four accented letters are not eight.
    if (QString::fromUtf8(password).toUcs4().size() < MinPasswordLength)
        return QStringLiteral("the password needs at least %1 characters").arg(MinPasswordLength);
    return {};
}

QByteArray Credentials::passwordHash() const
{
    QFile file(passwordPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Trimming drops the newline that storePasswordHash() adds, which is not part of the string to
    // verify.
    return file.read(crypto_pwhash_STRBYTES).trimmed();
}

bool Credentials::checkPassword(const QByteArray &password) const
{
    return verifyPassword(passwordHash(), password);
}

PasswordVerifier::PasswordVerifier(QObject *parent) : QObject(parent)
{
    m_pool.setMaxThreadCount(Workers);
}

PasswordVerifier::~PasswordVerifier()
{
    // Jobs not yet started are dropped and running ones waited for, so no worker posts to a
    // destroyed object. Results still undelivered are discarded with their receiver, and their
    // done is not called.
    m_pool.clear();
    m_pool.waitForDone();
}

template <typename Result>
bool PasswordVerifier::run(std::function<Result()> job, std::function<void(const Result &)> done)
{
    if (m_queued >= MaxWaiting + Workers)
        return false;
    // Raised here and lowered in the queued call, which runs on this object's thread. The count
    // has no lock, so verify() and hash() must be called on that thread too. It covers jobs
    // waiting, running and finished but not yet delivered.
    ++m_queued;
    const QPointer<PasswordVerifier> self(this);
    m_pool.start([self, job = std::move(job), done = std::move(done)] {
        const Result result = job();
        QMetaObject::invokeMethod(
            self.data(),
            [self, result, done] {
                // Lowered before done runs, so that done can submit another job in the freed
                // place.
                --self->m_queued;
                done(result);
            },
            Qt::QueuedConnection);
    });
    return true;
}

bool PasswordVerifier::verify(const QByteArray &hash, const QByteArray &password,
                              std::function<void(bool)> done)
{
    // Hash and password are captured by value, since the job may run after the caller's own have
    // gone.
    return run<bool>([hash, password] { return verifyPassword(hash, password); },
                     [done = std::move(done)](const bool &right) { done(right); });
}

bool PasswordVerifier::hash(const QByteArray &password,
                            std::function<void(const QByteArray &hash, const QString &why)> done)
{
    using Hashed = std::pair<QByteArray, QString>;
    return run<Hashed>(
        [password] {
            QString why;
            const QByteArray hash = Credentials::hashPassword(password, &why);
            return Hashed{hash, why};
        },
        [done = std::move(done)](const Hashed &hashed) { done(hashed.first, hashed.second); });
}

QByteArray Credentials::newToken(QString *why)
{
    if (!sodiumReady()) {
        *why = QStringLiteral("libsodium cannot be initialised");
        return {};
    }
    QByteArray content;
    QFile existing(tokensPath());
    if (existing.open(QIODevice::ReadOnly))
        content = existing.readAll();
    // Without the newline the new hash would run on into the previous line, and checkToken() would
    // not find it.
    if (!content.isEmpty() && !content.endsWith('\n'))
        content += '\n';
    const QByteArray token = randomToken();
    const QByteArray created = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toLatin1();
    // A line is the hash, a space and the UTC time of creation. The token is returned only once
    // its hash is stored, and cannot be recovered from the file later.
    if (!writePrivate(tokensPath(), content + tokenHash(token) + ' ' + created + '\n', why))
        return {};
    return token;
}

QByteArray Credentials::tokenId(const QByteArray &token)
{
    return tokenHash(token).left(TokenIdLength);
}

QList<QByteArray> Credentials::tokenLines() const
{
    QList<QByteArray> lines;
    QFile file(tokensPath());
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            lines.append(line.trimmed());
    return lines;
}

QList<Credentials::Token> Credentials::tokens() const
{
    QList<Token> tokens;
    for (const QByteArray &line : tokenLines()) {
        const QList<QByteArray> fields = line.split(' ');
        // The first field exists because tokenLines() leaves out blank lines; value(1) gives an
        // empty time when a line has only a hash.
        tokens.append({fields[0].left(TokenIdLength), QString::fromLatin1(fields.value(1))});
    }
    return tokens;
}

bool Credentials::revokeToken(const QByteArray &id, QString *why)
{
    QByteArray kept;
    bool found = false;
    for (const QByteArray &line : tokenLines()) {
        // The length check matters because startsWith() would let an empty id match every line,
        // and a short one several.
        if (id.size() == TokenIdLength && line.startsWith(id)) {
            found = true;
            continue;
        }
        kept += line + '\n';
    }
    if (!found) {
        *why = QStringLiteral("no token %1: vesk-web --list-tokens lists them")
                   .arg(QString::fromLatin1(id.left(64)));
        return false;
    }
    return writePrivate(tokensPath(), kept, why);
}

bool Credentials::checkToken(const QByteArray &token) const
{
    if (token.isEmpty() || token.size() > 256)
        return false;
    const QByteArray hash = tokenHash(token);
    bool found = false;
    for (const QByteArray &line : tokenLines()) {
        const QByteArray stored = line.split(' ').first();
        // Compared in constant time, and every line is compared.
        if (stored.size() == hash.size() &&
            sodium_memcmp(stored.constData(), hash.constData(), size_t(hash.size())) == 0)
            found = true;
    }
    return found;
}

bool Credentials::writePrivate(const QString &path, const QByteArray &content, QString *why) const
{
    if (!QDir().mkpath(m_folder)) {
        *why = QStringLiteral("cannot create the folder %1").arg(m_folder);
        return false;
    }
    // QSaveFile writes a temporary file and renames it in commit(), so a failure leaves the old
    // file whole. Permissions are narrowed to the owner before the content is written, so others
    // cannot read it in between.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(content) != content.size() || !file.commit()) {
        *why = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace vesk::web
