#pragma once

#include "utils/clock.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class ChannelRegistry;

// One item shared to the program or dropped on its window.
struct SharedItem {
    QString text;
    QString path;
    QString name;
    QString kind;

    bool operator==(const SharedItem&) const = default;
};

// The app-level reactions that need the desktop frame's tab switch: dropped and shared files,
// alarms, widget and deep-link actions, one-time migrations. The frame creates one, starts it
// with itself and disposes it with itself. The alarm is carried out; the other reactions are
// still empty hooks.
class HomeModHooks : public QObject {
    Q_OBJECT

public:
    using TabSwitcher = std::function<void(int)>;

    HomeModHooks(std::function<void()> goToTasks, TabSwitcher switchTab, QObject* parent = nullptr);

    void start();
    void dispose();
    bool isStarted() const { return m_started; }
    // The frame calls this once after its first frame: an alarm already due at start is shown.
    void afterFirstFrame();

    // Where desktop notices go: the notifications plug-in on these channels. Without it the
    // engine's own channels are used.
    void setNotificationChannels(ChannelRegistry* channels) { m_notificationChannels = channels; }

    // Handles a list of shared or dropped items (waits for the whole dialogue in the full
    // program; returns at once for now). While a focus run is running the items are kept back
    // and looked at again every 3 s; once the run has stopped or paused they are handled
    // together, in arrival order.
    void handleShared(const QList<SharedItem>& items);
    // A focus run is running (not paused).
    static bool _isFocusRunning();
    // Items kept back while a focus run is running.
    const QList<SharedItem>& pendingShares() const { return m_pendingShares; }

signals:
    // Every list handed to handleShared, as received.
    void sharedReceived(const QList<SharedItem>& items);

private:
    // The alarm centre's listener: raises a desktop notice for the current alarm and then sets
    // the centre back to nothing, so that the next alarm can fire.
    void _onAlarm();
    ChannelRegistry* notificationChannels() const;
    void _onPendingSharesTick();
    // Action steps of the tutorials switch tabs through the frame: tasks, calendar, focus, and
    // settings for every later target.
    void _wireTutorialRouter();
    // The one-time invitation to the tutorials, after the first frame.
    void _promptTutorialIntro();

    std::function<void()> m_goToTasks;
    TabSwitcher m_switchTab;
    bool m_started = false;
    bool m_alarmAfterFirstFrame = false;
    ChannelRegistry* m_notificationChannels = nullptr;
    QMetaObject::Connection m_alarmConnection;
    QList<SharedItem> m_pendingShares;
    // Not stopped by dispose: kept-back items are still handed on after the run.
    std::unique_ptr<TimerHandle> m_pendingSharesTimer;
};
