/*
 * Names the settings that count as sync secrets and reduces a list of key-value pairs to those
 * isSyncSecretKey accepts, at most one non-empty value per key.
 */
#include "mod/sync_secrets.h"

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
    for (const auto& [key, value] : input) {
        if (!isSyncSecretKey(key)) {
            continue;
        }
        // Pairs sit in a plain list, so this search keeps keys unique: url=1, password=2, url=3
        // gives url=3, password=2.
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
            // A key cancelled by an empty value and then set again lands at the end, not in its
            // old place.
            out.append({key, value});
        }
    }
    return out;
}
