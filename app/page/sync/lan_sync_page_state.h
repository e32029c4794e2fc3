#pragma once

#include "utils/date_time.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

class QQuickItem;

// The state of the LAN sync page (LanSyncPage.qml, which owns it). The page itself keeps only
// the step, the busy flag of its own long actions and the two fields of the step "connecting";
// everything else it shows is read from LanSyncServer and LanSyncClient each time it is drawn.
// It is drawn again after each of its own actions, when either side's revision moves, and when
// the root navigator comes back to it (so the conflict count follows the conflicts page).
//
// Actions that await something (start and stop hosting, connect, two-way sync) set busy first
// and, once their call is back, change nothing more when the page has left the screen. A call
// that fails without a result (a failure while building or merging a bundle) clears busy and is
// reported in the action's dialog with the failure's text.
class LanSyncPageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // "choose", "hosting" or "connecting".
    Q_PROPERTY(QString step READ stepName NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool serverRunning READ serverRunning NOTIFY changed)
    // The server's address while it runs, else empty.
    Q_PROPERTY(QString url READ url NOTIFY changed)
    Q_PROPERTY(QString pairingCode READ pairingCode NOTIFY changed)
    Q_PROPERTY(QString hostingTitle READ hostingTitle NOTIFY changed)
    Q_PROPERTY(QString hostingLine READ hostingLine NOTIFY changed)
    // The line of the tile "最近一次同步"; empty while the server has merged nothing.
    Q_PROPERTY(QString lastSyncLine READ lastSyncLine NOTIFY changed)
    Q_PROPERTY(int conflictCount READ conflictCount NOTIFY changed)
    Q_PROPERTY(bool paired READ paired NOTIFY changed)
    Q_PROPERTY(QString pairedCaption READ pairedCaption NOTIFY changed)
    Q_PROPERTY(QString autoSyncLine READ autoSyncLine NOTIFY changed)
    // The client's last error, else empty.
    Q_PROPERTY(QString clientError READ clientError NOTIFY changed)
    Q_PROPERTY(QString addressText READ addressText WRITE setAddressText NOTIFY addressTextChanged)
    Q_PROPERTY(QString codeText READ codeText WRITE setCodeText NOTIFY codeTextChanged)
    Q_PROPERTY(QString addressPlaceholder READ addressPlaceholder CONSTANT)

public:
    enum class Step { choose, hosting, connecting };
    Q_ENUM(Step)

    explicit LanSyncPageState(QObject* parent = nullptr);
    ~LanSyncPageState() override;

    // Pushes the page on the root navigator; the page item, or null without a navigator.
    static QQuickItem* open();
    // The settings row "局域网同步" opens the page.
    static void installHook();

    Step step() const { return m_step; }
    QString stepName() const;
    bool busy() const { return m_busy; }
    bool serverRunning() const;
    QString url() const;
    QString pairingCode() const;
    QString hostingTitle() const;
    QString hostingLine() const;
    QString lastSyncLine() const;
    int conflictCount() const { return m_conflictCount; }
    bool paired() const;
    QString pairedCaption() const;
    QString autoSyncLine() const;
    QString clientError() const;
    QString addressText() const { return m_addressText; }
    void setAddressText(const QString& text);
    QString codeText() const { return m_codeText; }
    void setCodeText(const QString& text);
    static QString addressPlaceholder();

    // The page has appeared: loads the stored pairing; starts at "hosting" while the server runs.
    Q_INVOKABLE void start();
    // The page is going: later results change nothing and open no dialog.
    Q_INVOKABLE void stop();
    bool isShown() const { return m_shown; }

    // "发起连接", "停止等待", "连接", "双向同步".
    Q_INVOKABLE void startHosting();
    Q_INVOKABLE void stopHosting();
    Q_INVOKABLE void connectPeer();
    Q_INVOKABLE void syncBothWays();
    // "连接设备" and "切换".
    Q_INVOKABLE void showConnecting();
    Q_INVOKABLE void showChoose();
    // "变动时自动同步" and "断开连接".
    Q_INVOKABLE void toggleAutoSync();
    Q_INVOKABLE void forget();
    // The address or the code to the clipboard, then "已复制".
    Q_INVOKABLE void copy(const QString& text);
    // "处理冲突（n 条）".
    Q_INVOKABLE void openConflicts();

    // Year-month-day hour:minute, month to minute padded to two digits.
    static QString formatSyncTime(const DateTime& time);

    // The actions as the invokables start them, to be awaited.
    static QCoro::Task<void> _startHosting(QPointer<LanSyncPageState> self);
    static QCoro::Task<void> _stopHosting(QPointer<LanSyncPageState> self);
    static QCoro::Task<void> _connect(QPointer<LanSyncPageState> self);
    static QCoro::Task<void> _syncBothWays(QPointer<LanSyncPageState> self);

signals:
    void changed();
    void addressTextChanged();
    void codeTextChanged();
    // The peer took the address and the code typed: they are no longer unsaved input.
    void pairingAccepted();

private:
    static QCoro::Task<void> opening(QPointer<LanSyncPageState> self);
    // Reads the conflict store again and redraws.
    void rebuild();
    void setBusy(bool busy);
    // The message dialog with "好", only while the page is on screen.
    void message(const QString& title, const QString& text);

    bool m_shown = false;
    Step m_step = Step::choose;
    bool m_busy = false;
    int m_conflictCount = 0;
    QString m_addressText;
    QString m_codeText;
};
