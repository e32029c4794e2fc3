#pragma once

#include <QString>

// Host names of the university's web systems. They belong to the deployment, not to the code
// that talks to them, so they live in one place and tests may point them elsewhere.
class KvuHosts {
public:
    // The university's identity (single sign-on) service.
    static QString identityHost();
    static void setIdentityHost(const QString& host);
};
