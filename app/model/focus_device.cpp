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
QString deviceTextOf(const Json& value)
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

namespace {

// Keeps the top-level text members whose key is wanted; notes wanted keys holding anything else.
class WantedLabels final : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit WantedLabels(const QSet<QString>& uids) : m_uids(uids) {}

    bool null() override { return other(); }
    bool boolean(bool) override { return other(); }
    bool number_integer(number_integer_t) override { return other(); }
    bool number_unsigned(number_unsigned_t) override { return other(); }
    bool number_float(number_float_t, const string_t&) override { return other(); }
    bool binary(binary_t&) override { return other(); }
    bool string(string_t& value) override
    {
        if (m_depth == 1 && m_wanted) {
            labels.insert(m_key, toQString(value));
        }
        return true;
    }
    bool start_object(std::size_t) override
    {
        if (m_depth == 0) {
            isObject = true;
        } else {
            other();
        }
        ++m_depth;
        return true;
    }
    bool end_object() override
    {
        --m_depth;
        return true;
    }
    bool start_array(std::size_t) override
    {
        other();
        ++m_depth;
        return true;
    }
    bool end_array() override
    {
        --m_depth;
        return true;
    }
    bool key(string_t& key) override
    {
        if (m_depth == 1) {
            m_key = toQString(key);
            m_wanted = m_uids.contains(m_key);
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

    QMap<QString, QString> labels;
    bool isObject = false;
    bool needsWholeTable = false;

private:
    bool other()
    {
        if (m_depth == 1 && m_wanted) {
            needsWholeTable = true;
        }
        return true;
    }

    const QSet<QString>& m_uids;
    int m_depth = 0;
    QString m_key;
    bool m_wanted = false;
};

}  // namespace

QMap<QString, QString> FocusDevice::labelsAmongFromText(const std::optional<QString>& stored, const QSet<QString>& uids)
{
    if (!stored || stored->isEmpty() || uids.isEmpty()) {
        return {};
    }
    WantedLabels wanted(uids);
    const std::string text = toStdString(*stored);
    if (!nlohmann::json::sax_parse(text, &wanted) || !wanted.isObject) {
        return {};
    }
    if (!wanted.needsWholeTable) {
        return wanted.labels;
    }
    // A wanted entry that is no text reads as its JSON, as in the whole table.
    QMap<QString, QString> out;
    const QMap<QString, QString> all = labelsFromText(stored);
    for (auto it = all.constBegin(); it != all.constEnd(); ++it) {
        if (uids.contains(it.key())) {
            out.insert(it.key(), it.value());
        }
    }
    return out;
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
        const QString uid = deviceTextOf(e);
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
