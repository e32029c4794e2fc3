/*
 * Holds reminders in memory until the wall clock reaches their moment, shows them as toasts
 * through the plug-in channels and turns a click into a task link. Requests change the waiting
 * list and rearm one timer; the timer runs look(), which takes the due requests off the list and
 * hands each to present(). Shown toasts are kept by reminder id with the server's number, so a
 * later event or cancel can find them. Plug-in calls suspend, so a generation number per id and an
 * alive token for the object are checked when an answer comes back. initialize() must have
 * succeeded before requests are accepted.
 */
#include "platform/desktop_reminder_notifications.h"

#include "engine/channel_registry.h"
#include "engine/engine.h"
#include "mod/task/task_reminder.h"
#include "model/shared_values.h"
#include "platform/deep_link_router.h"
#include "platform/desktop_notify.h"
#include "utils/dev_log.h"
#include "utils/locator.h"
#include "utils/run_detached.h"

#include <QUrl>
#include <QVariantMap>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

const QString kReminderToasts = QStringLiteral("miravet/desktop_notifications");
const QString kReminderToastEvents = QStringLiteral("miravet/desktop_notifications/events");
const QString kReminderLogTag = QStringLiteral("[提醒]");

// Touches no member, so an event that arrives after the service has gone can still be answered.
QCoro::Task<ChannelResult> reminderEventIgnored()
{
    co_return ChannelResult::success();
}

void bringWindowForward()
{
    if (Engine* engine = Engine::current()) {
        engine->bringWindowForward();
    }
}

}  // namespace

DesktopReminderNotifications::DesktopReminderNotifications(LinkHandler onClick, std::chrono::milliseconds lookInterval)
    : m_onClick(std::move(onClick)), m_lookInterval(lookInterval)
{
}

DesktopReminderNotifications::~DesktopReminderNotifications()
{
    m_timer.reset();
    // The handler was installed only on reaching the available state, so only then is there one to
    // remove.
    if (m_state == State::available) {
        if (ChannelRegistry* registry = channels()) {
            registry->removeHandler(kReminderToastEvents);
        }
    }
}

ChannelRegistry* DesktopReminderNotifications::channels() const
{
    return DesktopNotify::channelRegistry();
}

bool DesktopReminderNotifications::canSchedule() const
{
    // The unknown state counts as able too: this is true before initialize() has run, although
    // schedule() answers unavailable until then.
    return m_state != State::unavailable;
}

QCoro::Task<NotifyResult> DesktopReminderNotifications::initialize()
{
    if (m_state == State::unknown) {
        // Taken before the wait, because the object may be destroyed while this is suspended. The
        // weak pointer lives in the coroutine's frame and can be asked without touching a member.
        const std::weak_ptr<bool> alive = m_alive;
        // The alarm notices' set-up: the desktop entry, then the service's answer on the bus.
        const bool ready = co_await DesktopNotify::ensureReady();
        if (alive.expired()) {
            co_return NotifyResult::unavailable();
        }
        ChannelRegistry* registry = channels();
        // Two calls may both have waited in the unknown state. The first to come back settles it,
        // and the second skips this, so the handler is set once.
        if (m_state == State::unknown) {
            m_state = ready && registry ? State::available : State::unavailable;
            if (m_state == State::available) {
                registry->setHandler(kReminderToastEvents, [this, alive](const QString& method, const QVariant& arguments) {
                    if (alive.expired()) {
                        return reminderEventIgnored();
                    }
                    return answerEvent(method, arguments);
                });
            }
        }
    }
    co_return m_state == State::available ? NotifyResult::done() : NotifyResult::unavailable();
}

QCoro::Task<NotifyResult> DesktopReminderNotifications::cancel(int id)
{
    if (m_state != State::available) {
        co_return NotifyResult::unavailable();
    }
    // A toast still on its way for this id is not in m_shown yet. The new generation makes
    // present() close it when its server number arrives.
    ++m_generation[id];
    m_waiting.remove(id);
    rearm();
    const auto shown = m_shown.constFind(id);
    if (shown != m_shown.constEnd()) {
        // The number is copied and the entry erased before the wait, since the iterator might not
        // survive a change to the hash in the meantime.
        const uint serverId = shown->serverId;
        m_shown.erase(shown);
        co_await closeToast(serverId);
    }
    co_return NotifyResult::done();
}

QCoro::Task<NotifyResult> DesktopReminderNotifications::schedule(int id, QString title, QString body, DateTime moment,
                                                                 const NotificationChannel& channel, ScheduleMode mode,
                                                                 std::optional<QString> payload)
{
    // Every request is judged against the wall clock at least once a second: exact and inexact
    // come to the same here, and every channel is the same kind of toast.
    Q_UNUSED(channel);
    Q_UNUSED(mode);
    if (m_state != State::available) {
        co_return NotifyResult::unavailable();
    }
    ++m_generation[id];
    // insert() replaces a request waiting under the same id, so an id has at most one. A toast
    // already shown for the id stays until present() names it as the one to replace.
    m_waiting.insert(id, Waiting{std::move(title), std::move(body), moment, std::move(payload)});
    rearm();
    co_return NotifyResult::done();
}

QCoro::Task<NotifyResult> DesktopReminderNotifications::show(int id, QString title, QString body,
                                                             const NotificationChannel& channel)
{
    Q_UNUSED(channel);
    if (m_state != State::available) {
        co_return NotifyResult::unavailable();
    }
    ++m_generation[id];
    // Whatever waited under this id is dropped, so its old moment does not bring up a second
    // toast.
    m_waiting.remove(id);
    rearm();
    const bool shown = co_await present(id, std::move(title), std::move(body), std::nullopt);
    co_return shown ? NotifyResult::done() : NotifyResult::failed(QStringLiteral("show"));
}

// The requests come in the hash's order, not sorted by moment.
std::vector<DesktopReminderNotifications::WaitingRequest> DesktopReminderNotifications::waitingRequests() const
{
    std::vector<WaitingRequest> out;
    out.reserve(size_t(m_waiting.size()));
    for (const Waiting& w : m_waiting) {
        out.push_back({w.payload, w.moment, w.title, w.body});
    }
    return out;
}

void DesktopReminderNotifications::rearm()
{
    if (m_waiting.isEmpty()) {
        m_timer.reset();
        return;
    }
    DateTime earliest = m_waiting.cbegin()->moment;
    for (const Waiting& w : std::as_const(m_waiting)) {
        earliest = std::min(earliest, w.moment);
    }
    const auto until = std::chrono::duration_cast<std::chrono::milliseconds>(earliest - Clock::now());
    // A clock step, a zone change or a resume from sleep is noticed within one look interval.
    const auto wait = std::clamp(until, std::chrono::milliseconds(0), m_lookInterval);
    m_timer = TimerSource::instance().singleShot(wait, [this] { look(); });
}

void DesktopReminderNotifications::look()
{
    const DateTime now = Clock::now();
    std::vector<std::pair<int, Waiting>> due;
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        // Only a moment strictly later than now stays; one equal to now is due.
        if (it->moment.isAfter(now)) {
            ++it;
            continue;
        }
        due.emplace_back(it.key(), std::move(*it));
        it = m_waiting.erase(it);
    }
    // Several requests can be due in one look, and the hash gives no useful order. Id 7 at 9:00,
    // id 3 at 9:00 and id 9 at 8:30 come out as 9, 3, 7.
    std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) {
        return !a.second.moment.isAtSameMomentAs(b.second.moment) ? a.second.moment.isBefore(b.second.moment)
                                                                   : a.first < b.first;
    });
    for (auto& entry : due) {
        // The listener is told before the plug-in is asked, so it hears of a request even when its
        // toast then fails.
        if (m_shownListener) {
            m_shownListener(entry.second.payload, entry.second.moment);
        }
        // Out of the waiting list before it is shown: a later look cannot show it again.
        runDetached([this, id = entry.first, w = std::move(entry.second)]() { return presentWaiting(id, w); },
                    kReminderLogTag);
    }
    // The timer that led here fires once; without a new one the requests still waiting would not
    // be looked at again.
    rearm();
}

QCoro::Task<void> DesktopReminderNotifications::presentWaiting(int id, Waiting waiting)
{
    const bool shown = co_await present(id, waiting.title, waiting.body, waiting.payload);
    Q_UNUSED(shown);
}

QCoro::Task<bool> DesktopReminderNotifications::present(int id, QString title, QString body,
                                                        std::optional<QString> payload)
{
    ChannelRegistry* registry = channels();
    if (!registry) {
        co_return false;
    }
    const std::weak_ptr<bool> alive = m_alive;
    // Read, not raised: the request that led here has already raised it. If schedule() made it 1
    // and a cancel during the call makes it 2, the answer finds 2 instead of 1 and the toast is
    // closed.
    const quint64 generation = m_generation.value(id);
    const auto shown = m_shown.constFind(id);
    // 0 says that no earlier toast of this id is known.
    const uint replaces = shown != m_shown.constEnd() ? shown->serverId : 0;
    const QVariantMap arguments{
        {QStringLiteral("id"), QString::number(id)},
        {QStringLiteral("title"), title},
        {QStringLiteral("body"), body},
        {QStringLiteral("silent"), false},
        {QStringLiteral("replaces"), replaces},
        {QStringLiteral("activatable"), true},
    };
    const QString method = QStringLiteral("show");
    QCoro::Task<ChannelResult> call = registry->invoke(kReminderToasts, method, arguments);
    const ChannelResult result = co_await std::move(call);
    // Members are used from here on, so the token is asked first; the result lives in the frame
    // and can be returned either way.
    if (alive.expired()) {
        co_return result.ok;
    }
    if (!result.ok) {
        devLog(kReminderLogTag, QStringLiteral("通知弹出失败：") + title + QStringLiteral("：")
                                    + (result.message.isEmpty() ? result.errorCode : result.message));
        co_return false;
    }
    const uint serverId = result.value.toMap().value(QStringLiteral("serverId")).toUInt();
    if (m_generation.value(id) != generation) {
        // Cancelled or asked for anew while the service was answering: this toast is out of date.
        co_await closeToast(serverId);
        co_return true;
    }
    // The new number takes the old one's place under this id. A late "closed" event for a
    // different, older number then finds no entry and leaves this one alone.
    m_shown.insert(id, Shown{serverId, std::move(payload)});
    co_return true;
}

QCoro::Task<void> DesktopReminderNotifications::closeToast(uint serverId)
{
    ChannelRegistry* registry = channels();
    // A reply without a server number reads as 0, which names no toast to close.
    if (!registry || serverId == 0) {
        co_return;
    }
    // A toast the user has already dismissed cannot be closed; that is no failure of the cancel.
    const QString method = QStringLiteral("close");
    const QVariantMap arguments{{QStringLiteral("serverId"), serverId}};
    QCoro::Task<ChannelResult> call = registry->invoke(kReminderToasts, method, arguments);
    const ChannelResult closed = co_await std::move(call);
    Q_UNUSED(closed);
}

QCoro::Task<ChannelResult> DesktopReminderNotifications::answerEvent(QString method, QVariant arguments)
{
    const uint serverId = arguments.toMap().value(QStringLiteral("serverId")).toUInt();
    // Events carry the server's number while the hash is keyed by reminder id, so the values are
    // searched.
    auto found = std::find_if(m_shown.begin(), m_shown.end(), [serverId](const Shown& s) { return s.serverId == serverId; });
    if (found == m_shown.end()) {
        // Another program's toast, or one of ours already forgotten.
        co_return ChannelResult::success();
    }
    // A click leaves the entry in place; it goes with a "closed" event or a cancel.
    if (method == QLatin1String("activated")) {
        const QString link = found->payload ? taskLink(*found->payload) : QString();
        if (m_onClick) {
            m_onClick(link);
        }
    } else if (method == QLatin1String("closed")) {
        m_shown.erase(found);
    }
    co_return ChannelResult::success();
}

QString DesktopReminderNotifications::taskLink(const QString& payload)
{
    QString uid = payload;
    QString step;
    const QString subPrefix = QStringLiteral("sub:");
    if (payload.startsWith(subPrefix)) {
        const QString rest = payload.mid(subPrefix.size());
        bool matched = false;
        if (const TaskList* list = Locator::tryFind<TaskList>(SharedTags::taskList)) {
            for (const Task& task : list->items()) {
                // A uid may itself hold a colon, so the text alone does not show where to split.
                // For "sub:a:b:s1", a listed task "a:b" with step "s1" is found here, where a cut
                // at the first colon would give "a" and "b:s1". This test only narrows the search;
                // the whole key decides.
                if (!rest.startsWith(task.uid + QLatin1Char(':'))) {
                    continue;
                }
                for (const SubTask& sub : task.subtasks) {
                    if (TaskReminder::_subKey(task, sub) == payload) {
                        uid = task.uid;
                        step = sub.uid;
                        matched = true;
                        break;
                    }
                }
                if (matched) {
                    break;
                }
            }
        }
        // Used when the task or step is not in the list: "t1:s2" gives uid "t1" and step "s2", and
        // a text without a colon is taken whole as the uid.
        if (!matched) {
            const qsizetype colon = rest.indexOf(QLatin1Char(':'));
            uid = colon < 0 ? rest : rest.left(colon);
            step = colon < 0 ? QString() : rest.mid(colon + 1);
        }
    }
    // Encoded so that a character such as & cannot end the parameter: "a&b" becomes "a%26b".
    QString link = QStringLiteral("velkaro://todo/task?uid=") + QString::fromLatin1(QUrl::toPercentEncoding(uid));
    if (!step.isEmpty()) {
        link += QStringLiteral("&step=") + QString::fromLatin1(QUrl::toPercentEncoding(step));
    }
    return link;
}

void DesktopReminderNotifications::installForProgram()
{
    // Lives as long as the process: the reminders and the plug-in's events may reach it until
    // the very end.
    static DesktopReminderNotifications* service = new DesktopReminderNotifications([](const QString& link) {
        bringWindowForward();
        if (!link.isEmpty()) {
            // Only the logged text is cut to 200 characters; the router gets the whole link.
            devLog(kReminderLogTag, QStringLiteral("点开提醒：") + link.left(200));
            DeepLinkRouter::handle(link);
        }
    });
    TaskReminder::setService(service);
}
