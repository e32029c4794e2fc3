/*
 * Builds the agenda in two stages: periods and tasks are first filtered into light candidates,
 * then sorted by start and walked, and only those that win a place are copied into items. The
 * layout step splits such a list into a head, the other running items and the later ones. The text
 * helpers turn an item's start into a day and a countdown, and cut descriptions down to one line.
 * The current time is passed in throughout, so a caller should use one value for a whole redraw to
 * keep the parts consistent.
 */
#include "model/upcoming.h"
#include "utils/time_helper.h"

#include <QSet>

#include <algorithm>
#include <span>

namespace {

using namespace std::chrono_literals;

constexpr int kMaxItems = 8;
constexpr std::int64_t kWindowSeconds = 7 * 24 * 3600;
constexpr qsizetype kDetailLength = 40;

// An eligible source, before anything is copied: most sources never reach the list (a week of
// classes repeats a handful of session uids), so titles, details and copies wait for the walk.
struct Candidate {
    DateTime start;
    std::optional<DateTime> end;
    UpcomingKind kind;
    // Exactly one of the two pointers is set. They point into the caller's containers, so a
    // candidate must not outlive the build call.
    const Period* period = nullptr;
    const Task* task = nullptr;
};

QString orPlaceholder(QString text, const QString& placeholder)
{
    return text.isEmpty() ? placeholder : text;
}

QString periodTitle(const Period& p)
{
    return orPlaceholder(p.summary.trimmed(), QStringLiteral("(未命名)"));
}

QString taskTitle(const Task& t)
{
    return orPlaceholder(t.summary.trimmed(), QStringLiteral("(未命名待办)"));
}

UpcomingKind periodKind(PeriodType type)
{
    switch (type) {
    case PeriodType::test:
        return UpcomingKind::exam;
    case PeriodType::classes:
        return UpcomingKind::course;
    default:
        return UpcomingKind::activity;
    }
}

// The source is copied into shared ownership here, so the finished item no longer depends on the
// caller's lists.
UpcomingItem materialize(const Candidate& c)
{
    if (c.task) {
        const Task& t = *c.task;
        return UpcomingItem(c.kind, c.start, c.end, taskTitle(t), t.location.trimmed(),
                            upcomingTaskDetail(t.description), std::make_shared<const Task>(t));
    }
    const Period& p = *c.period;
    return UpcomingItem(c.kind, c.start, c.end, periodTitle(p), p.location.trimmed(),
                        upcomingPeriodDetail(p.description), nullptr, std::make_shared<const Period>(p));
}

// Computes the key straight from the source, so a duplicate can be dropped before any item is made
// for it.
QString candidateKey(const Candidate& c)
{
    if (c.task) {
        return UpcomingItem::dedupeKeyOf(c.task, nullptr, {}, c.start);
    }
    // The title only counts for a period without a uid.
    return UpcomingItem::dedupeKeyOf(nullptr, c.period, c.period->uid.isEmpty() ? periodTitle(*c.period) : QString(),
                                     c.start);
}

QList<UpcomingItem> build(const DateTime& now, const QList<Period>& periods, std::span<const Task> tasks)
{
    const DateTime windowEnd = now.addSeconds(kWindowSeconds);
    std::vector<Candidate> candidates;

    for (const Period& p : periods) {
        // A period ending exactly at now is left out, while one starting exactly at the end of the
        // window is kept. One that has already begun stays in until it ends.
        if (p.type == PeriodType::virtual_ || !p.endTime.isAfter(now) || p.startTime.isAfter(windowEnd)) {
            continue;
        }
        candidates.push_back({p.startTime, p.endTime, periodKind(p.type), &p, nullptr});
    }

    for (const Task& t : tasks) {
        // A past copy is dropped only when it names its source; one without a source uid goes on
        // and is treated as an activity below.
        if (t.status == TaskStatus::completed || t.status == TaskStatus::deleted || t.type == TaskType::memo ||
            (t.type == TaskType::fixedlegacy && t.fromUid)) {
            continue;
        }
        if (t.type == TaskType::fixed || t.type == TaskType::fixedlegacy) {
            if (t.endTime.isAfter(now) && !t.startTime.isAfter(windowEnd)) {
                candidates.push_back({t.startTime, t.endTime, UpcomingKind::activity, nullptr, &t});
            }
            continue;
        }
        // These kinds have a single moment and no end, so they leave the list once that moment is
        // reached, unlike an activity, which stays while it runs.
        const DateTime due = t.reminderTargetTime();
        if (due.isAfter(now) && !due.isAfter(windowEnd)) {
            const UpcomingKind kind = t.type == TaskType::remind ? UpcomingKind::remind : UpcomingKind::deadline;
            candidates.push_back({due, std::nullopt, kind, nullptr, &t});
        }
    }

    // Stability matters: periods were pushed first, so at equal starts they stay ahead of tasks.
    // Sorting before the duplicate check is also what makes the earliest of several equal keys the
    // one that is kept.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.start < b.start; });

    QList<UpcomingItem> out;
    QSet<QString> taken;
    for (const Candidate& c : candidates) {
        // The limit counts items taken, not candidates seen, so duplicates use up no place.
        if (out.size() >= kMaxItems) {
            break;
        }
        QString key = candidateKey(c);
        if (taken.contains(key)) {
            continue;
        }
        taken.insert(std::move(key));
        out.append(materialize(c));
    }
    return out;
}

}  // namespace

QList<UpcomingItem> buildUpcoming(const DateTime& now, const QList<Period>& periods, const QList<Task>& tasks)
{
    // The span views the list's own storage, so both overloads share one build without copying the
    // tasks.
    return build(now, periods, std::span<const Task>(tasks.constData(), static_cast<size_t>(tasks.size())));
}

QList<UpcomingItem> buildUpcoming(const DateTime& now, const QList<Period>& periods, const std::vector<Task>& tasks)
{
    return build(now, periods, std::span<const Task>(tasks));
}

QList<UpcomingItem> runningUpcoming(const QList<UpcomingItem>& items, const DateTime& now)
{
    QList<UpcomingItem> out;
    for (const UpcomingItem& item : items) {
        if (item.isRunningAt(now)) {
            out.append(item);
        }
    }
    return out;
}

// Returns 0 for an empty list too, so check that something is running before using the result as
// an index.
int defaultTopRunningIndex(const QList<UpcomingItem>& running)
{
    for (qsizetype i = 0; i < running.size(); ++i) {
        if (running[i].kind() == UpcomingKind::course) {
            return static_cast<int>(i);
        }
    }
    return 0;
}

std::optional<UpcomingLayout> layoutUpcoming(const QList<UpcomingItem>& items, const DateTime& now,
                                             const std::optional<QString>& preferredKey)
{
    if (items.isEmpty()) {
        return std::nullopt;
    }
    QList<UpcomingItem> running = runningUpcoming(items, now);
    if (running.isEmpty()) {
        return UpcomingLayout{items.first(), {}, {}, items.mid(1)};
    }

    // The default head stands unless the preferred key is found among the running items, so a
    // preference for an item that has since ended simply lapses.
    qsizetype head = defaultTopRunningIndex(running);
    QSet<QString> runningKeys;
    bool preferredFound = false;
    for (qsizetype i = 0; i < running.size(); ++i) {
        QString key = running[i].dedupeKey();
        if (!preferredFound && preferredKey && key == *preferredKey) {
            head = i;
            preferredFound = true;
        }
        runningKeys.insert(std::move(key));
    }

    QList<UpcomingItem> others;
    // The head is left out by index rather than by key, so another running item with an equal key
    // would still be listed.
    for (qsizetype i = 0; i < running.size(); ++i) {
        if (i != head) {
            others.append(running[i]);
        }
    }
    QList<UpcomingItem> later;
    // Matching by key, not by position, also keeps a future item out of the later list when it
    // shares its key with a running one.
    for (const UpcomingItem& item : items) {
        if (!runningKeys.contains(item.dedupeKey())) {
            later.append(item);
        }
    }
    // The head is copied out before `running` is moved. The layout's running list still contains
    // the head; only `others` lacks it.
    UpcomingItem top = running[head];
    return UpcomingLayout{std::move(top), std::move(running), std::move(others), std::move(later)};
}

QString upcomingWhen(const UpcomingItem& item, const DateTime& now)
{
    const DateTime start = item.start().toLocal();
    const QString clock =
        TimeHelper::twoDigits(start.hour()) + QLatin1Char(':') + TimeHelper::twoDigits(start.minute());
    // Calendar dates, not 24-hour steps: a day with a clock change is still one day.
    const qint64 days = now.toLocal().date().daysTo(start.date());
    // At 23:50, an item starting at 00:10 is one calendar day ahead and reads 明天, though only 20
    // minutes away. An item that began on an earlier day gives a negative count and shows its
    // date.
    switch (days) {
    case 0:
        return QStringLiteral("今天 ") + clock;
    case 1:
        return QStringLiteral("明天 ") + clock;
    case 2:
        return QStringLiteral("后天 ") + clock;
    default:
        return QStringLiteral("%1 月 %2 日 ").arg(start.month()).arg(start.day()) + clock;
    }
}

QString upcomingCountdown(const UpcomingItem& item, const DateTime& now)
{
    if (item.isRunningAt(now)) {
        return QStringLiteral("进行中");
    }
    const std::chrono::microseconds d = item.start() - now;
    // Both casts cut off the remainder: 59 seconds is 0 minutes and reads 马上开始, and 90 minutes is
    // 1 hour with a rest of 30.
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(d).count();
    const auto hours = std::chrono::duration_cast<std::chrono::hours>(d).count();
    const auto days = hours / 24;
    if (minutes < 1) {
        return QStringLiteral("马上开始");
    }
    if (hours < 1) {
        return QStringLiteral("还有 %1 分钟").arg(minutes);
    }
    if (hours < 24) {
        const auto rest = minutes % 60;
        return rest == 0 ? QStringLiteral("还有 %1 小时").arg(hours)
                         : QStringLiteral("还有 %1 小时 %2 分").arg(hours).arg(rest);
    }
    // From a day on, minutes are dropped: 25 hours 45 minutes reads 还有 1 天 1 小时, and exactly 24
    // hours reads 还有 1 天.
    const auto rest = hours % 24;
    return rest == 0 ? QStringLiteral("还有 %1 天").arg(days) : QStringLiteral("还有 %1 天 %2 小时").arg(days).arg(rest);
}

QString upcomingPeriodDetail(const QString& description)
{
    const QStringList lines = description.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty() && !trimmed.startsWith(QStringLiteral("课程代码")) &&
            !trimmed.startsWith(QStringLiteral("教学时间安排"))) {
            return trimmed;
        }
    }
    return {};
}

QString upcomingTaskDetail(const QString& description)
{
    // Trimming the whole text first removes leading blank lines, so the first line found is one
    // with content.
    QString line = description.trimmed();
    const qsizetype cut = line.indexOf(QLatin1Char('\n'));
    if (cut >= 0) {
        line = line.left(cut).trimmed();
    }
    // Size counts UTF-16 units, and the ellipsis comes on top of the limit: 41 units become at
    // most 40 plus "…".
    if (line.size() <= kDetailLength) {
        return line;
    }
    qsizetype keep = kDetailLength;
    // Never leave half of a character outside the basic plane behind.
    if (line.at(keep - 1).isHighSurrogate()) {
        --keep;
    }
    return line.left(keep) + QStringLiteral("…");
}
