#include "http/kvu_hosts.h"

namespace {
QString& identity()
{
    static QString host = QStringLiteral("authserver.kvu.edu.cn");
    return host;
}
} // namespace

QString KvuHosts::identityHost()
{
    return identity();
}

void KvuHosts::setIdentityHost(const QString& host)
{
    identity() = host;
}
