/*
 * Turns a manifest into compact JSON bytes and reads such bytes back. Encoding fills one JSON
 * object and passes each device through stampToJson. Decoding is a chain of checks inside one try
 * block: UTF-8 text, then JSON, then the root object, then its members. The manifest is returned
 * once the whole input has been read, so a caller gets a complete one or none.
 */
#include "mod/sync/remote_manifest.h"

#include "utils/json.h"
#include "utils/json_text.h"
#include "utils/json_utils.h"

#include <QStringDecoder>

#include <cmath>

namespace {

const DateTime kEpoch = DateTime::local(1970, 1, 1);

DateTime timeOf(const Json& object, const char* key)
{
    const std::optional<QString> text = optionalJsonMemberText(object, key);
    if (!text) {
        return kEpoch;
    }
    return parseIso8601(*text).value_or(kEpoch);
}

Json stampToJson(const DeviceStamp& s)
{
    Json out = Json::object();
    out["deviceId"] = toStdString(s.deviceId);
    out["name"] = toStdString(s.name);
    out["updatedAt"] = toStdString(s.updatedAt.toIso8601String());
    out["revision"] = toStdString(s.revision);
    return out;
}

}  // namespace

QByteArray RemoteManifest::encode() const
{
    Json out = Json::object();
    out["revision"] = toStdString(revision);
    out["updatedAt"] = toStdString(updatedAt.toIso8601String());
    out["deviceId"] = toStdString(deviceId);
    out["bytes"] = bytes;
    Json list = Json::array();
    for (const DeviceStamp& s : devices) {
        list.push_back(stampToJson(s));
    }
    out["devices"] = std::move(list);
    const std::string text = out.dump();
    // Copies the bytes, so the result does not point into the local string that ends here.
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::optional<RemoteManifest> RemoteManifest::decode(QByteArrayView bytes)
{
    try {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // The explicit QString matters: decode() returns a lazy object and the conversion does the
        // work. With auto, hasError() below would be asked before anything was decoded. Stateless
        // also makes a sequence cut off at the end an error.
        const QString text = utf8.decode(bytes);
        if (utf8.hasError()) {
            return std::nullopt;
        }
        const Json root = Json::parse(text.toStdString());
        if (!root.is_object()) {
            return std::nullopt;
        }
        RemoteManifest m;
        const std::optional<QString> revision = optionalJsonMemberText(root, "revision");
        if (!revision || revision->isEmpty()) {
            return std::nullopt;
        }
        m.revision = *revision;
        m.updatedAt = timeOf(root, "updatedAt");
        m.deviceId = optionalJsonMemberText(root, "deviceId").value_or(QString());
        // Absent or null keeps the default of 0.
        if (const auto it = root.find("bytes"); it != root.end() && !it->is_null()) {
            if (it->is_number_integer()) {
                m.bytes = it->get<std::int64_t>();
            } else if (it->is_number_float()) {
                const double d = it->get<double>();
                // Casting a double outside the int64 range is undefined, and that range ends near
                // 9.22e18, so 9.2e18 stays inside it. NaN would pass the size comparison, hence
                // the isfinite test. A fraction is cut towards zero: 12.9 gives 12.
                if (!std::isfinite(d) || std::fabs(d) > 9.2e18) {
                    return std::nullopt;
                }
                m.bytes = static_cast<std::int64_t>(std::trunc(d));
            } else {
                return std::nullopt;
            }
        }
        // A "devices" that is not an array is ignored rather than refused, which leaves the list
        // empty.
        if (const auto it = root.find("devices"); it != root.end() && it->is_array()) {
            for (const Json& e : *it) {
                if (!e.is_object()) {
                    continue;
                }
                DeviceStamp s;
                s.deviceId = optionalJsonMemberText(e, "deviceId").value_or(QString());
                if (s.deviceId.isEmpty()) {
                    continue;
                }
                s.name = optionalJsonMemberText(e, "name").value_or(QString());
                s.updatedAt = timeOf(e, "updatedAt");
                s.revision = optionalJsonMemberText(e, "revision").value_or(QString());
                m.devices.append(std::move(s));
            }
        }
        return m;
    } catch (...) {
        return std::nullopt;
    }
}
