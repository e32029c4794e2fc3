#pragma once

#include <QList>
#include <QString>

#include <optional>

// The WebDAV services the settings page offers, with what to enter for each. Rows are fixed; the
// placeholders in the addresses of the self-hosted kinds are for the user to replace.
struct WebDavProvider {
    QString name;
    // Put into the address field when the row is picked.
    QString urlTemplate;
    QString usernameHint;
    // Where in the service the app password is made.
    QString passwordHint;
    // The service's page for making an app password, or "".
    QString helpUrl;
    bool usernameIsEmail = false;
    // The service accepts the user name only in lower case.
    bool lowercaseUsername = false;

    // The six rows, in the order the page shows them.
    static const QList<WebDavProvider>& all();
    // The row whose template host occurs in the address (letter case ignored), or none. Only
    // rows with a real host can match; the placeholder hosts never occur in a real address.
    static std::optional<WebDavProvider> match(const QString& url);

    bool operator==(const WebDavProvider&) const = default;
};
