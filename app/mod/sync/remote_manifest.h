#pragma once

#include "utils/date_time.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

// What one device last pushed: one element of the manifest's "devices" list.
struct DeviceStamp {
    QString deviceId;
    // Always "电脑" from this program.
    QString name;
    DateTime updatedAt;
    QString revision;

    bool operator==(const DeviceStamp&) const = default;
};

// The manifest "Miravet/meta.json" (and each "Miravet/devices/<id>.json"): which bundle the
// folder holds and who pushed what.
//
// Written as compact JSON, members in this order: "revision", "updatedAt" (local ISO-8601 without
// a zone), "deviceId", "bytes" (length of "bundle.json"), "devices" (stamps with "deviceId",
// "name", "updatedAt", "revision"). Read leniently: only a non-object, a missing or empty
// "revision" and a "bytes" that is neither a number nor absent make it unreadable; a bad time
// reads as the epoch, a stamp without a device id is dropped.
struct RemoteManifest {
    QString revision;
    DateTime updatedAt;
    QString deviceId;
    std::int64_t bytes = 0;
    QList<DeviceStamp> devices;

    QByteArray encode() const;
    // None when the bytes are not a readable manifest; never throws.
    static std::optional<RemoteManifest> decode(QByteArrayView bytes);

    bool operator==(const RemoteManifest&) const = default;
};
