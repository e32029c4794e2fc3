#pragma once

#include "mod/sync/webdav_providers.h"
#include "mod/sync/webdav_sync.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <optional>

class QQuickItem;

// The state of the WebDAV settings page (WebDavSettingsPage.qml, which owns it). Until an account
// is saved the page is a wizard: choose a drive (step 1), fill in the account (step 2) and test it
// (step 3); once one is configured it shows the sync status, this month's traffic, the two
// switches, the account and the way out. Every setting lives in WebDavConfig and every run in
// WebDavSyncService: the page reads them, changes them only through their own calls and shows
// each change when either revision moves. It never talks to the server except through the
// connection test's self-check.
//
// The three text fields, the chosen row, the last test's outcome and the last manual sync's
// message belong to the page and are gone when it closes. The page's own operations (test, save,
// manual sync, disconnect) run one at a time under `busy`; an operation that ends after the page
// closed changes nothing on screen (what it stored stays).
class WebDavSettingsPageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int revision READ revision NOTIFY changed)
    // "choose", "account" or "done".
    Q_PROPERTY(QString step READ stepName NOTIFY changed)
    // One map per drive row of step 1: {"name", "urlTemplate"}.
    Q_PROPERTY(QVariantList providers READ providers CONSTANT)
    // The chosen row's index in `providers`, or -1 for an address of the user's own.
    Q_PROPERTY(int providerIndex READ providerIndex NOTIFY changed)
    Q_PROPERTY(QString urlText READ urlText NOTIFY urlTextChanged)
    Q_PROPERTY(QString usernameText READ usernameText NOTIFY usernameTextChanged)
    Q_PROPERTY(QString passwordText READ passwordText NOTIFY passwordTextChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString busyText READ busyText NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool messageIsError READ messageIsError NOTIFY changed)
    Q_PROPERTY(bool obscurePassword READ obscurePassword NOTIFY changed)
    Q_PROPERTY(bool autoSync READ autoSync NOTIFY changed)
    Q_PROPERTY(bool fileSync READ fileSync NOTIFY changed)
    Q_PROPERTY(bool hasCheck READ hasCheck NOTIFY changed)
    Q_PROPERTY(bool checkOk READ checkOk NOTIFY changed)
    // Step 2.
    Q_PROPERTY(QString accountHeader READ accountHeader NOTIFY changed)
    Q_PROPERTY(QString accountFooter READ accountFooter NOTIFY changed)
    Q_PROPERTY(QString urlPlaceholder READ urlPlaceholder CONSTANT)
    Q_PROPERTY(QString usernameLabel READ usernameLabel NOTIFY changed)
    Q_PROPERTY(QString usernamePlaceholder READ usernamePlaceholder NOTIFY changed)
    // "link" (去生成应用密码), "info" (应用密码在哪) or "" (no help row).
    Q_PROPERTY(QString helpRow READ helpRow NOTIFY changed)
    Q_PROPERTY(QString passwordHint READ passwordHint NOTIFY changed)
    // Step 3.
    Q_PROPERTY(QString testSubtitle READ testSubtitle NOTIFY changed)
    Q_PROPERTY(bool saveEnabled READ saveEnabled NOTIFY changed)
    Q_PROPERTY(QString saveSubtitle READ saveSubtitle NOTIFY changed)
    // The status screen.
    Q_PROPERTY(bool running READ running NOTIFY changed)
    // "never", "ok", "syncing", "failed" or "paused".
    Q_PROPERTY(QString statusKind READ statusKind NOTIFY changed)
    Q_PROPERTY(QString statusTitle READ statusTitle NOTIFY changed)
    Q_PROPERTY(QString statusTime READ statusTime NOTIFY changed)
    Q_PROPERTY(QString statusDetail READ statusDetail NOTIFY changed)
    Q_PROPERTY(QString accountName READ accountName NOTIFY changed)
    Q_PROPERTY(QString pillText READ pillText NOTIFY changed)
    Q_PROPERTY(QString trafficUsage READ trafficUsage NOTIFY changed)
    Q_PROPERTY(double trafficFraction READ trafficFraction NOTIFY changed)
    Q_PROPERTY(bool trafficWarning READ trafficWarning NOTIFY changed)
    Q_PROPERTY(QString trafficNote READ trafficNote NOTIFY changed)
    Q_PROPERTY(QString autoSyncSubtitle READ autoSyncSubtitle NOTIFY changed)
    Q_PROPERTY(QString fileSyncSubtitle READ fileSyncSubtitle NOTIFY changed)
    Q_PROPERTY(QString accountRowTitle READ accountRowTitle NOTIFY changed)
    Q_PROPERTY(QString accountRowSubtitle READ accountRowSubtitle NOTIFY changed)

public:
    // The wizard position: step 1, steps 2 and 3 together, the status screen.
    enum class Step { choose, account, done };

    // This month's upload allowance for attachments (the same figure as the upload cap) and the
    // remainder under which the traffic card warns.
    static constexpr std::int64_t kMonthlyAllowance = 943718400;
    static constexpr std::int64_t kWarningRemainder = 104857600;
    // The smallest share of the bar drawn once anything was uploaded.
    static constexpr double kMinimumSliver = 0.03;
    // How long the connection test waits for the server, per phase.
    static constexpr std::chrono::milliseconds kTestTimeout{20'000};
    // The device id the connection test writes under.
    static constexpr const char* kProbeDevice = "probe";

    explicit WebDavSettingsPageState(QObject* parent = nullptr);
    ~WebDavSettingsPageState() override;

    // Pushes the page on the root navigator; the page item, or null without a navigator.
    static QQuickItem* open();
    // Makes the settings row "全平台同步" open this page.
    static void installHook();

    int revision() const { return m_revision; }
    Step step() const { return m_step; }
    QString stepName() const;
    static QVariantList providers();
    int providerIndex() const;
    const QString& urlText() const { return m_url; }
    const QString& usernameText() const { return m_username; }
    const QString& passwordText() const { return m_password; }
    bool busy() const { return m_busy; }
    const QString& busyText() const { return m_busyText; }
    const QString& message() const { return m_message; }
    bool messageIsError() const { return m_messageIsError; }
    bool obscurePassword() const { return m_obscurePassword; }
    bool autoSync() const { return m_autoSync; }
    bool fileSync() const { return m_fileSync; }
    const std::optional<WebDavCheck>& check() const { return m_check; }
    bool hasCheck() const { return m_check.has_value(); }
    bool checkOk() const { return m_check && m_check->ok; }

    QString accountHeader() const;
    QString accountFooter() const;
    static QString urlPlaceholder();
    QString usernameLabel() const;
    QString usernamePlaceholder() const;
    QString helpRow() const;
    QString passwordHint() const;

    QString testSubtitle() const;
    bool saveEnabled() const { return !m_busy && checkOk(); }
    QString saveSubtitle() const;

    bool running() const;
    QString statusKind() const;
    QString statusTitle() const;
    QString statusTime() const;
    QString statusDetail() const;
    QString accountName() const;
    QString pillText() const;
    QString trafficUsage() const;
    double trafficFraction() const;
    bool trafficWarning() const;
    QString trafficNote() const;
    QString autoSyncSubtitle() const;
    QString fileSyncSubtitle() const;
    QString accountRowTitle() const;
    QString accountRowSubtitle() const;

    // The traffic card for an upload and a download figure of this month.
    struct Traffic {
        // "x / 900.0 MB".
        QString usage;
        // The bar's filled share, 0..1.
        double fraction = 0;
        bool warning = false;
        QString note;
    };
    static Traffic trafficOf(std::int64_t up, std::int64_t down);

    // The page has appeared: loads the settings and goes to the status screen when an account is
    // configured.
    Q_INVOKABLE void start();
    // The page is going: later results are dropped.
    Q_INVOKABLE void stop();
    bool isShown() const { return m_shown; }

    // A tap on a drive row of step 1 (-1: "其他 / 自建"; also "换一个网盘").
    Q_INVOKABLE void pickProvider(int index);
    // The user typed in a field. Each edit forgets the last test, so an account that changed
    // after a passing test cannot be saved untested.
    Q_INVOKABLE void editUrl(const QString& text);
    Q_INVOKABLE void editUsername(const QString& text);
    Q_INVOKABLE void editPassword(const QString& text);
    Q_INVOKABLE void toggleObscurePassword();
    Q_INVOKABLE void openPasswordPage();
    Q_INVOKABLE void test();
    Q_INVOKABLE void finish();
    Q_INVOKABLE void syncNow();
    Q_INVOKABLE void setAutoSync(bool on);
    Q_INVOKABLE void setFileSync(bool on);
    // The account row of the status screen: back to steps 2 and 3 with the fields as they are.
    Q_INVOKABLE void openAccount();
    // "断开同步": asks, then forgets the account.
    Q_INVOKABLE void confirmDisconnect();

    // The actions as the invokables start them, to be awaited.
    static QCoro::Task<void> _load(QPointer<WebDavSettingsPageState> self);
    static QCoro::Task<void> _test(QPointer<WebDavSettingsPageState> self);
    static QCoro::Task<void> _finish(QPointer<WebDavSettingsPageState> self);
    static QCoro::Task<void> _syncNow(QPointer<WebDavSettingsPageState> self);
    static QCoro::Task<void> _disconnect(QPointer<WebDavSettingsPageState> self);

signals:
    void changed();
    void urlTextChanged();
    void usernameTextChanged();
    void passwordTextChanged();

private:
    void _pickProvider(std::optional<WebDavProvider> provider);
    void _onUsernameChanged();
    void _openPasswordPage();
    void rebuild();
    void setBusy(bool busy, const QString& text = {});
    // The fields as the page itself fills them; a user's edit goes through edit*.
    void fillUrl(const QString& text);
    void fillUsername(const QString& text);
    void fillPassword(const QString& text);

    bool m_shown = false;
    int m_revision = 0;
    Step m_step = Step::choose;
    std::optional<WebDavProvider> m_provider;
    QString m_url;
    QString m_username;
    QString m_password;
    bool m_busy = false;
    QString m_busyText;
    std::optional<WebDavCheck> m_check;
    QString m_message;
    bool m_messageIsError = false;
    bool m_obscurePassword = true;
    bool m_autoSync = false;
    bool m_fileSync = false;
};
