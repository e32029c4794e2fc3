/*
 * Reads the emergency phone book from JSON into two flat lists, filters them by a query and turns
 * a phone text into a "tel:" address for the launcher. The bytes come from the reader a page took
 * at construction or was given later, so that must be in place before _load(), which does its work
 * only once. The visible lists are not stored: they are filtered afresh at each read, so a change
 * of query or data only has to emit entriesChanged.
 */
#include "mod/campus/campus_emergency_page.h"

#include "utils/json.h"
#include "utils/json_utils.h"

#include <QFile>

#include <stdexcept>

namespace {

// Raised for an unreadable asset, a missing reader or a value of the wrong kind; _load() handles
// it like a parse error, and its message goes no further.
struct LoadFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Any value as text; missing and null are the empty text.
QString emergencyTextOf(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return {};
    }
    if (const std::optional<QString> text = asString(*it)) {
        return *text;
    }
    // What is not text is written out as JSON, so a phone given as the bare number 110 still
    // becomes "110".
    return toQString(it->dump());
}

// The list under `key`: empty when absent or null, a failure when it holds anything else.
Json listOf(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return Json::array();
    }
    // Stricter than the treatment of single elements: a wrong element is skipped, but a wrong list
    // fails the whole load.
    if (!it->is_array()) {
        throw LoadFailure(std::string("\"") + key + "\" is not a list");
    }
    return *it;
}

// Shared by all pages and empty until setDefaultAssetReader() fills it. Being local to the
// function, it is built on first use.
CampusEmergencyPage::AssetReader& defaultReader()
{
    static CampusEmergencyPage::AssetReader reader;
    return reader;
}

}  // namespace

// The default reader is copied here, so replacing it later leaves existing pages as they are.
CampusEmergencyPage::CampusEmergencyPage(QObject* parent)
    : QObject(parent), m_reader(defaultReader() ? defaultReader() : AssetReader(&readBundledAsset))
{
}

void CampusEmergencyPage::setDefaultAssetReader(AssetReader reader)
{
    defaultReader() = std::move(reader);
}

QByteArray CampusEmergencyPage::readBundledAsset()
{
    QFile file(QStringLiteral(":/") + QLatin1String(assetPath));
    if (!file.open(QIODevice::ReadOnly)) {
        throw LoadFailure("the bundled emergency numbers cannot be read");
    }
    return file.readAll();
}

void CampusEmergencyPage::setQuery(const QString& query)
{
    // The untrimmed texts are compared, so adding a blank still emits both signals although
    // _matches() then finds the same entries.
    if (query == m_query) {
        return;
    }
    m_query = query;
    emit queryChanged();
    emit entriesChanged();
}

void CampusEmergencyPage::_load()
{
    if (m_started) {
        return;
    }
    // Set before reading, so a failed load is not tried again and a slot calling back in returns
    // at once.
    m_started = true;
    // Filled as locals so that a failure halfway leaves the members untouched.
    QList<EmergencyEntry> quick;
    QList<EmergencyEntry> departments;
    QString updatedAt;
    QString source;
    try {
        if (!m_reader) {
            throw LoadFailure("no asset reader");
        }
        const QByteArray bytes = m_reader();
        Json data = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
        // Valid JSON that is no object, such as [], counts as an empty book and not as a failure.
        if (!data.is_object()) {
            data = Json::object();
        }
        for (const Json& element : listOf(data, "quick")) {
            if (!element.is_object()) {
                continue;
            }
            const QString name = emergencyTextOf(element, "name");
            const QString phone = emergencyTextOf(element, "phone");
            if (!name.isEmpty() && !phone.isEmpty()) {
                quick.append(EmergencyEntry{name, phone, QString()});
            }
        }
        for (const Json& department : listOf(data, "departments")) {
            if (!department.is_object()) {
                continue;
            }
            const QString name = emergencyTextOf(department, "name");
            if (name.isEmpty()) {
                continue;
            }
            const QString address = emergencyTextOf(department, "address");
            // A department needs only a name, unlike a quick entry, which needs a phone too. Its
            // staff follow it directly in the list.
            departments.append(EmergencyEntry{name, emergencyTextOf(department, "phone"), address});
            // The department's name goes into the staff detail, so a query for the department
            // finds its people as well.
            const QString staffDetail = address.isEmpty() ? name : name + QStringLiteral(" · ") + address;
            for (const Json& staff : listOf(department, "staff")) {
                if (!staff.is_object()) {
                    continue;
                }
                const QString phone = emergencyTextOf(staff, "phone");
                if (phone.isEmpty()) {
                    continue;
                }
                // With the title "Dean" and no name the label is "Dean", the trim removing the
                // joining blank; with neither, the department's name stands in.
                const QString label = (emergencyTextOf(staff, "title") + QLatin1Char(' ') + emergencyTextOf(staff, "name")).trimmed();
                departments.append(EmergencyEntry{label.isEmpty() ? name : label, phone, staffDetail});
            }
        }
        updatedAt = emergencyTextOf(data, "updatedAt");
        source = emergencyTextOf(data, "source");
    } catch (...) {
        // The flags are set before the signals because slots read them through the properties.
        m_loading = false;
        m_failed = true;
        emit loaded();
        emit entriesChanged();
        return;
    }
    m_quick = quick;
    m_departments = departments;
    m_updatedAt = updatedAt;
    m_source = source;
    m_loading = false;
    emit loaded();
    emit entriesChanged();
}

bool CampusEmergencyPage::_matches(const EmergencyEntry& entry) const
{
    const QString query = m_query.trimmed();
    if (query.isEmpty()) {
        return true;
    }
    return entry.name.contains(query) || entry.phone.contains(query) || entry.detail.contains(query);
}

std::optional<QUrl> CampusEmergencyPage::dialUri(const QString& phone)
{
    QString number;
    for (const QChar c : phone) {
        // Only ASCII digits and "+" survive: "010-555 0100" gives "tel:0105550100".
        if ((c >= u'0' && c <= u'9') || c == u'+') {
            number.append(c);
        }
    }
    if (number.isEmpty()) {
        return std::nullopt;
    }
    return QUrl(QStringLiteral("tel:") + number);
}

void CampusEmergencyPage::_call(const QString& phone)
{
    const std::optional<QUrl> uri = dialUri(phone);
    if (!uri || !m_launcher) {
        return;
    }
    try {
        m_launcher(*uri);
    } catch (...) {
    }
}

QString CampusEmergencyPage::subtitle(const EmergencyEntry& entry)
{
    return entry.detail.isEmpty() ? entry.phone : entry.detail + QStringLiteral(" · ") + entry.phone;
}

QVariantList CampusEmergencyPage::visible(const QList<EmergencyEntry>& entries) const
{
    QVariantList shown;
    for (const EmergencyEntry& entry : entries) {
        if (_matches(entry)) {
            shown.append(QVariantMap{{QStringLiteral("name"), entry.name},
                                     {QStringLiteral("phone"), entry.phone},
                                     {QStringLiteral("detail"), entry.detail},
                                     {QStringLiteral("subtitle"), subtitle(entry)}});
        }
    }
    return shown;
}

QVariantList CampusEmergencyPage::visibleQuickEntries() const
{
    return visible(m_quick);
}

QVariantList CampusEmergencyPage::visibleDepartmentEntries() const
{
    return visible(m_departments);
}
