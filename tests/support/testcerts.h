// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Keys and certificates for a test's TLS, made by openssl (P-256, valid two days).
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

inline bool hasOpenssl()
{
    return !QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty();
}

// A self-signed certificate for name (in its name only); one that may sign others, as a CA.
inline bool makeKeyAndCertificate(const QString &key, const QString &cert,
                                  const QString &name = QStringLiteral("127.0.0.1"))
{
    return QProcess::execute(QStringLiteral("openssl"),
                             {"req", "-x509", "-newkey", "ec", "-pkeyopt",
                              "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=" + name,
                              "-days", "2", "-keyout", key, "-out", cert}) == 0;
}

// A server's certificate for the address 127.0.0.1 (name and subject alternative name), signed
// by the CA of caKey and caCert.
inline bool makeServerCertificate(const QString &caKey, const QString &caCert, const QString &key,
                                  const QString &cert)
{
    return QProcess::execute(QStringLiteral("openssl"), {"req",
                                                         "-x509",
                                                         "-CA",
                                                         caCert,
                                                         "-CAkey",
                                                         caKey,
                                                         "-newkey",
                                                         "ec",
                                                         "-pkeyopt",
                                                         "ec_paramgen_curve:prime256v1",
                                                         "-nodes",
                                                         "-subj",
                                                         "/CN=127.0.0.1",
                                                         "-addext",
                                                         "subjectAltName=IP:127.0.0.1",
                                                         "-addext",
                                                         "basicConstraints=CA:FALSE",
                                                         "-days",
                                                         "2",
                                                         "-keyout",
                                                         key,
                                                         "-out",
                                                         cert}) == 0;
}
