#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <functional>
#include <optional>

// One line of the emergency phone book: a label, its number and a detail text (empty when
// there is none).
struct EmergencyEntry {
    QString name;
    QString phone;
    QString detail;

    bool operator==(const EmergencyEntry&) const = default;
};

// The state of the campus emergency numbers page "紧急电话": the phone book read from the asset
// "assets/campus/emergency.json" that ships with the program (urgent numbers, then the
// departments and their staff), the search query and what it leaves visible, and dialling.
// QtCore only: the page (page/campus/CampusEmergencyScreen.qml) drives it through
// CampusEmergencyPageState, which hands the dialling to the program's URL launcher.
class CampusEmergencyPage : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY loaded)
    Q_PROPERTY(bool failed READ failed NOTIFY loaded)
    Q_PROPERTY(QString updatedAt READ updatedAt NOTIFY loaded)
    Q_PROPERTY(QString source READ source NOTIFY loaded)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    // The entries the query leaves, as maps of name, phone, detail and subtitle.
    Q_PROPERTY(QVariantList visibleQuickEntries READ visibleQuickEntries NOTIFY entriesChanged)
    Q_PROPERTY(QVariantList visibleDepartmentEntries READ visibleDepartmentEntries NOTIFY entriesChanged)

public:
    static constexpr const char* assetPath = "assets/campus/emergency.json";

    // Gives the asset's bytes; throws when it cannot be read.
    using AssetReader = std::function<QByteArray()>;
    // Opens an address; false or an exception when it cannot.
    using Launcher = std::function<bool(const QUrl&)>;

    explicit CampusEmergencyPage(QObject* parent = nullptr);

    // Where the asset comes from; the default reads it from the program's resources.
    void setAssetReader(AssetReader reader) { m_reader = std::move(reader); }
    // The reader pages constructed from now on start with (tests); none restores the resources.
    static void setDefaultAssetReader(AssetReader reader);
    void setLauncher(Launcher launcher) { m_launcher = std::move(launcher); }
    static QByteArray readBundledAsset();

    bool loading() const { return m_loading; }
    bool failed() const { return m_failed; }
    QString updatedAt() const { return m_updatedAt; }
    QString source() const { return m_source; }
    QString query() const { return m_query; }
    void setQuery(const QString& query);
    const QList<EmergencyEntry>& quickEntries() const { return m_quick; }
    const QList<EmergencyEntry>& departmentEntries() const { return m_departments; }
    QVariantList visibleQuickEntries() const;
    QVariantList visibleDepartmentEntries() const;

    // Reads the asset and builds both lists; a failure clears loading and sets failed. Runs once.
    Q_INVOKABLE void _load();
    // Whether the entry's name, phone or detail contains the trimmed query (case-sensitive); an
    // empty query matches every entry.
    bool _matches(const EmergencyEntry& entry) const;
    // Dials the number through the launcher: "tel:" and its digits and "+" signs; a number
    // without any does nothing. Failures are ignored.
    Q_INVOKABLE void _call(const QString& phone);
    // The address _call opens, or none.
    static std::optional<QUrl> dialUri(const QString& phone);
    // The entry's subtitle: the detail, " · " and the phone, or the phone alone.
    static QString subtitle(const EmergencyEntry& entry);

signals:
    void loaded();
    void queryChanged();
    void entriesChanged();

private:
    QVariantList visible(const QList<EmergencyEntry>& entries) const;

    AssetReader m_reader;
    Launcher m_launcher;
    bool m_started = false;
    bool m_loading = true;
    bool m_failed = false;
    QString m_updatedAt;
    QString m_source;
    QString m_query;
    QList<EmergencyEntry> m_quick;
    QList<EmergencyEntry> m_departments;
};
