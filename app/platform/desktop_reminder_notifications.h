#pragma once

#include "mod/task/scheduled_notifications.h"
#include "utils/clock.h"

#include <QHash>
#include <QString>
#include <QVariant>

#include <chrono>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ChannelRegistry;
struct ChannelResult;

// The scheduled-notification service of this desktop, a thin layer over the notifications
// plug-in (the same toasts as the alarm notices, set up once with them through DesktopNotify).
//
// A scheduled request waits in the running program and is shown when the wall clock reaches its
// moment. The moment is an instant; what is due is judged against Clock::now() at least once a
// second while anything waits (and at the moment itself when it is nearer), never by counting
// down a timer: so a clock set forward, a clock set back, a change of time zone and a resume from
// sleep are all caught by the next look. A request leaves the waiting list when it is shown, so
// nothing is shown twice, and every request whose moment has passed is shown at the next look,
// so nothing is skipped (a resume after sleep shows each missed one once). A moment already past
// when the request comes is shown at once, and the shown listener hears of each request as it
// leaves the list to be shown. Nothing is kept across runs here: a reminder that fell due while
// the program was not running is shown by the reminders' first pass after the next start
// (MissedReminders), through this service.
//
// Cancel removes a waiting request and takes a shown toast off the screen. A toast with a
// payload (a task's uid, or "sub:" + task uid + ":" + step uid) opens that task when clicked,
// through the "velkaro://todo/task" deep link.
//
// When no notification service answers on the session bus, initialisation fails and every other
// call answers "unavailable", as on a desktop without the service.
class DesktopReminderNotifications final : public ScheduledNotifications {
public:
    // Receives the link a click asks for; an empty text for a toast without a payload.
    using LinkHandler = std::function<void(const QString& link)>;

    // The toasts go through DesktopNotify's channels (the engine's unless a test set others).
    // `lookInterval` is the longest stretch between two looks at the wall clock while a request
    // waits (a second in the program; a test that steps its clock by minutes looks as often).
    explicit DesktopReminderNotifications(LinkHandler onClick,
                                          std::chrono::milliseconds lookInterval = std::chrono::seconds(1));
    ~DesktopReminderNotifications() override;
    DesktopReminderNotifications(const DesktopReminderNotifications&) = delete;
    DesktopReminderNotifications& operator=(const DesktopReminderNotifications&) = delete;

    QCoro::Task<NotifyResult> initialize() override;
    QCoro::Task<NotifyResult> cancel(int id) override;
    QCoro::Task<NotifyResult> schedule(int id, QString title, QString body, DateTime moment,
                                       const NotificationChannel& channel, ScheduleMode mode,
                                       std::optional<QString> payload) override;
    QCoro::Task<NotifyResult> show(int id, QString title, QString body, const NotificationChannel& channel) override;
    bool canSchedule() const override;

    // The link that opens the task a payload names: "velkaro://todo/task?uid=…", with "&step=…"
    // for a step. A step's payload is split against the live task list when the task is there.
    static QString taskLink(const QString& payload);

    int waitingCount() const { return int(m_waiting.size()); }
    // What waits to be shown: the payload, the moment, the title and the body of each request.
    struct WaitingRequest {
        std::optional<QString> payload;
        DateTime moment;
        QString title;
        QString body;
    };
    std::vector<WaitingRequest> waitingRequests() const;

    // The program's service: installed as the reminders' service before the to-do upkeep starts;
    // a click brings the window forward and follows the link through the deep-link router.
    static void installForProgram();

private:
    struct Waiting {
        QString title;
        QString body;
        DateTime moment;
        std::optional<QString> payload;
    };
    struct Shown {
        uint serverId = 0;
        std::optional<QString> payload;
    };
    enum class State { unknown, available, unavailable };

    ChannelRegistry* channels() const;
    void look();
    void rearm();
    QCoro::Task<void> presentWaiting(int id, Waiting waiting);
    QCoro::Task<bool> present(int id, QString title, QString body, std::optional<QString> payload);
    QCoro::Task<void> closeToast(uint serverId);
    QCoro::Task<ChannelResult> answerEvent(QString method, QVariant arguments);

    State m_state = State::unknown;
    QHash<int, Waiting> m_waiting;
    QHash<int, Shown> m_shown;
    // Bumped by every request for an id, so a toast that comes back after its request was
    // cancelled or replaced is taken off again.
    QHash<int, quint64> m_generation;
    std::unique_ptr<TimerHandle> m_timer;
    LinkHandler m_onClick;
    std::chrono::milliseconds m_lookInterval;
    // Lets a call still waiting on the bus find out that the service has gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
