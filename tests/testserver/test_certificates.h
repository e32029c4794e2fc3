#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QStringList>

// A certificate authority made for one test run, and a server certificate it signed for the
// given host names (and 127.0.0.1). Nothing is written to disk.
struct TestCertificates {
    QSslCertificate authority;
    QSslCertificate server;
    QSslKey serverKey;

    static TestCertificates create(const QStringList& hostNames);
};
