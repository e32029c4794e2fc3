#include "model/focus_device.h"

#include "utils/json.h"

#include <QSet>

namespace {

std::optional<Json> decode(const std::optional<QString>& stored)
{
    if (!stored || stored->isEmpty()) {
        return std::nullopt;
    }
    Json decoded = Json::parse(toStdString(*stored), nullptr, false);
    if (decoded.is_discarded()) {
        return std::nullopt;
    }
    return decoded;
}

// The text form of a JSON value: a text unchanged, anything else as compact JSON.
QString textOf(const Json& value)
{
    return value.is_string() ? toQString(value.get<std::string>()) : toQString(value.dump());
}

}  // namespace

// The label table holds one entry per session ever recorded (tens of thousands after years), and
// it is read at every save of a session and at every redraw of the statistics: it is parsed into
// a tree map and written from the (sorted, unique) QMap by appending, both in O(n log n). The
// ordered JSON object looks every key up linearly, which made both quadratic.
QMap<QString, QString> FocusDevice::labelsFromText(const std::optional<QString>& stored)
{
    QMap<QString, QString> labels;
    if (!stored || stored->isEmpty()) {
        return labels;
    }
    const nlohmann::json decoded = nlohmann::json::parse(toStdString(*stored), nullptr, false);
    if (decoded.is_discarded() || !decoded.is_object()) {
        return labels;
    }
    for (auto it = decoded.begin(); it != decoded.end(); ++it) {
        const QString text = it.value().is_string() ? toQString(it.value().get<std::string>()) : toQString(it.value().dump());
        labels.insert(toQString(it.key()), text);
    }
    return labels;
}

QString FocusDevice::labelsToText(const QMap<QString, QString>& labels)
{
    Json out = Json::object();
    auto& members = *out.get_ptr<Json::object_t*>();
    members.reserve(size_t(labels.size()));
    for (auto it = labels.begin(); it != labels.end(); ++it) {
        members.emplace_back(toStdString(it.key()), Json(toStdString(it.value())));
    }
    return toQString(out.dump());
}

QStringList FocusDevice::deletedUidsFromText(const std::optional<QString>& stored)
{
    QStringList uids;
    const auto decoded = decode(stored);
    if (!decoded || !decoded->is_array()) {
        return uids;
    }
    QSet<QString> seen;
    for (const Json& e : *decoded) {
        const QString uid = textOf(e);
        if (!seen.contains(uid)) {
            seen.insert(uid);
            uids.append(uid);
        }
    }
    return uids;
}

QString FocusDevice::deletedUidsToText(const QStringList& uids)
{
    Json out = Json::array();
    for (const QString& uid : uids) {
        out.push_back(toStdString(uid));
    }
    return toQString(out.dump());
}

std::optional<QString> FocusDevice::rememberIn(const std::optional<QString>& storedLabels, const QString& uid)
{
    if (uid.isEmpty()) {
        return std::nullopt;
    }
    QMap<QString, QString> labels = labelsFromText(storedLabels);
    if (labels.value(uid) == thisDeviceLabel()) {
        return std::nullopt;
    }
    labels.insert(uid, thisDeviceLabel());
    return labelsToText(labels);
}

std::optional<QString> FocusDevice::rememberDeletedIn(const std::optional<QString>& storedDeleted, const QString& uid)
{
    if (uid.isEmpty()) {
        return std::nullopt;
    }
    QStringList uids = deletedUidsFromText(storedDeleted);
    if (!uids.contains(uid)) {
        uids.append(uid);
    }
    return deletedUidsToText(uids);
}
