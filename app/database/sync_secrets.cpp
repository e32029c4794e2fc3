#include "database/sync_secrets.h"

#include <algorithm>

const QStringList& SyncSecrets::keys()
{
    static const QStringList k{QStringLiteral("ai.apiKey"), QStringLiteral("nav.amapKey"),
                               QStringLiteral("sync.webdav.url"), QStringLiteral("sync.webdav.username"),
                               QStringLiteral("sync.webdav.password")};
    return k;
}

SyncSecrets::Map SyncSecrets::filter(const Map& input)
{
    Map out;
    for (const auto& entry : input) {
        // Named copies rather than a structured binding: clang 14 (the fuzz build) cannot
        // capture a binding in the lambda below.
        const QString& key = entry.first;
        const QString& value = entry.second;
        if (!isSyncSecretKey(key)) {
            continue;
        }
        auto existing = std::find_if(out.begin(), out.end(), [&](const auto& e) { return e.first == key; });
        if (value.isEmpty()) {
            // A later empty value of a key cancels an earlier one, as a map would.
            if (existing != out.end()) {
                out.erase(existing);
            }
            continue;
        }
        if (existing != out.end()) {
            existing->second = value;
        } else {
            out.append({key, value});
        }
    }
    return out;
}
