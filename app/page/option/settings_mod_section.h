#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The sections and rows the settings page takes from the feature modules: 智能 (the AI helper),
// 数据 (WebDAV and LAN sync, export, import, feedback, iCalendar import) and, inside 教务, the
// reminder lead time, the focus lengths and switches, the focus statistics and the test alert.
// (校园服务 and 教程 come from CampusSettingsSection and TutorialSettingsSection.)
//
// The rows hold nothing of their own: every value is read from the options box of the gateway
// registered as "db" each time a row is built, and a choice is written there at once. Without
// that gateway the rows show the defaults (30, 60, 15, on, on) and store nothing. The rows rebuild
// on `revision`, the AI row on the AI settings' revision, the WebDAV row on the WebDAV settings'
// and the sync service's revisions.
//
// Every action takes the row it came from as its context: when the row is gone by the time an
// awaited step returns, the action stops without showing anything.
class SettingsModSection : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
    // Read from the store again at every rebuild.
    Q_PROPERTY(int reminderLeadMinutes READ reminderLeadMinutes NOTIFY revisionChanged)
    Q_PROPERTY(int focusWorkMinutes READ focusWorkMinutes NOTIFY revisionChanged)
    Q_PROPERTY(int focusRestMinutes READ focusRestMinutes NOTIFY revisionChanged)
    Q_PROPERTY(bool focusRestNotify READ focusRestNotify NOTIFY revisionChanged)
    Q_PROPERTY(bool focusAttributeToCourse READ focusAttributeToCourse NOTIFY revisionChanged)
    Q_PROPERTY(QString testAlertSubtitle READ testAlertSubtitle NOTIFY revisionChanged)
    Q_PROPERTY(QString aiSubtitle READ aiSubtitle NOTIFY aiChanged)
    Q_PROPERTY(QString webDavSubtitle READ webDavSubtitle NOTIFY webDavChanged)

public:
    static SettingsModSection* instance();
    static SettingsModSection* create(class QQmlEngine*, class QJSEngine*);

    // Installs what the sections need of the screens (the device channel of the feedback text).
    static void install();

    int revision() const { return m_revision; }

    // The option sheets' values, in order.
    static QList<int> leadChoices();
    static QList<int> workChoices();
    static QList<int> restChoices();
    // "准时", "提前 1 天", "提前 45 分钟", "提前 2 小时".
    Q_INVOKABLE static QString leadLabel(int minutes);
    // "不休息", "90 分钟", "2 小时".
    Q_INVOKABLE static QString focusLabel(int minutes);

    int reminderLeadMinutes() const;
    int focusWorkMinutes() const;
    int focusRestMinutes() const;
    bool focusRestNotify() const;
    bool focusAttributeToCourse() const;
    // The test alert's subtitle, naming the current alert sound.
    QString testAlertSubtitle() const;
    static QString alertSoundLabel(bool voice);

    QString aiSubtitle() const;
    QString webDavSubtitle() const;
    // The 全平台同步 subtitle for given settings; `lastSync` is the sync service's description.
    static QString webDavSubtitleFor(bool configured, const QString& provider, bool enabled, const QString& lastSync);
    // The sync service's description of its last run, or the same made from the stored settings.
    static QString describeLastSync();

    // The option sheets: the choice is stored (when there is a gateway) and the rows rebuild.
    Q_INVOKABLE void pickReminderLead(QObject* context);
    Q_INVOKABLE void pickFocusWork(QObject* context);
    Q_INVOKABLE void pickFocusRest(QObject* context);
    Q_INVOKABLE void setFocusRestNotify(bool on);
    Q_INVOKABLE void setFocusAttributeToCourse(bool on);

    Q_INVOKABLE void openAiSettings(QObject* context);
    // The 全平台同步 row came into being: loads the WebDAV settings once, then rebuilds and, when
    // sync is on and set up, starts the automatic sync.
    Q_INVOKABLE void webDavTileCreated(QObject* context);
    Q_INVOKABLE void openWebDavSettings(QObject* context);
    Q_INVOKABLE void openLanSync();
    Q_INVOKABLE void exportData(QObject* context);
    Q_INVOKABLE void importData(QObject* context);
    Q_INVOKABLE void copyFeedback(QObject* context);
    Q_INVOKABLE void importIcal(QObject* context);
    Q_INVOKABLE void openFocusStats();

    // The test alert: a tap raises one desktop alert and says whether it went out; a right click
    // switches the alert sound and announces the new one with an alert.
    Q_INVOKABLE void testAlert(QObject* context);
    Q_INVOKABLE void switchAlertSound(QObject* context);

    void bump();

signals:
    void revisionChanged();
    void aiChanged();
    void webDavChanged();

private:
    explicit SettingsModSection(QObject* parent = nullptr);
    int m_revision = 0;
};
