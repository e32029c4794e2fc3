#pragma once

#include <QString>

// The host the WebDAV tests' scripted server answers for; the clients reach it through the
// server's host mapping.
inline const QString kDavHost = QStringLiteral("dav.test");
