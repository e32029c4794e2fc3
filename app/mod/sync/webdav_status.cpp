/*
 * Turns the stored outcome of the last sync into the texts a status card shows. describeSyncStatus
 * picks the state and leaves the detail to formatSyncDetail, which unwraps a bracketed part and
 * has compactCounts shorten it. Summaries are recognised by their opening words, so these must
 * stay in step with the texts WebDavSync::messageOf returns.
 */
#include "mod/sync/webdav_status.h"

#include "utils/clock.h"
#include "utils/time_helper.h"

#include <QRegularExpression>
#include <QStringList>

#include <utility>

namespace {

bool isSeparator(QChar c)
{
    static const QString separators = QStringLiteral("：:，,。 ");
    return separators.contains(c);
}

// Trims, and drops leading separators with the blanks after each.
QString dropLeadingSeparators(QString text)
{
    text = text.trimmed();
    while (!text.isEmpty() && isSeparator(text.front())) {
        text = text.mid(1).trimmed();
    }
    return text;
}

} // namespace

QString formatSyncTime(const DateTime& time, const std::optional<DateTime>& now)
{
    // Both times become local before their dates are compared, since the day in UTC can be another
    // one.
    const DateTime local = time.toLocal();
    const DateTime current = (now ? *now : Clock::now()).toLocal();
    const QString hm = TimeHelper::twoDigits(local.hour()) + QLatin1Char(':') + TimeHelper::twoDigits(local.minute());
    if (local.date() == current.date()) {
        return QStringLiteral("今天 ") + hm;
    }
    // Yesterday is the calendar day of 24 hours before now.
    if (local.date() == current.addMicroseconds(-24LL * 3600 * 1000000).date()) {
        return QStringLiteral("昨天 ") + hm;
    }
    return TimeHelper::twoDigits(local.month()) + QLatin1Char('-') + TimeHelper::twoDigits(local.day()) +
           QLatin1Char(' ') + hm;
}

// Splits at "，" and drops the pieces that count zero: "新增 3 条，更新 0 条" gives "新增 3 条". If all are
// zero the result is empty.
QString compactCounts(const QString& text)
{
    if (!text.contains(QStringLiteral("条"))) {
        return text;
    }
    static const QRegularExpression zero(QStringLiteral(R"(^(新增|更新|删除|保留)\s*([0-9]+)\s*条)"));
    QStringList kept;
    for (const QString& piece : text.split(QStringLiteral("，"))) {
        const QString p = piece.trimmed();
        if (p.isEmpty()) {
            continue;
        }
        const QRegularExpressionMatch m = zero.match(p);
        // The pattern fits any count, so the number is compared whole; "10" stays.
        if (m.hasMatch() && m.captured(2) == QLatin1String("0")) {
            continue;
        }
        kept.append(p);
    }
    return kept.join(QStringLiteral(" · "));
}

// "（新增 3 条，更新 0 条），附件 2 个" gives "新增 3 条 · 附件 2 个": the bracket's content is compacted, what
// follows it is not.
QString formatSyncDetail(const QString& input)
{
    QString text = dropLeadingSeparators(input);
    if (text.isEmpty()) {
        return QString();
    }
    QString rest;
    if (text.startsWith(QStringLiteral("（"))) {
        const qsizetype close = text.indexOf(QStringLiteral("）"));
        // Without a closing bracket the text stays whole.
        if (close >= 1) {
            rest = dropLeadingSeparators(text.mid(close + 1));
            text = text.mid(1, close - 1).trimmed();
        }
    }
    QStringList parts;
    if (!text.isEmpty()) {
        parts.append(compactCounts(text));
    }
    if (!rest.isEmpty()) {
        parts.append(rest.replace(QStringLiteral("），"), QStringLiteral("） · ")));
    }
    return parts.join(QStringLiteral(" · "));
}

QString stripLeadingFailure(const QString& text)
{
    // The word goes first, then formatSyncDetail drops the colon left in front of the reason.
    static const QString word = QStringLiteral("同步失败");
    return formatSyncDetail(text.startsWith(word) ? text.mid(word.size()) : text);
}

// The order of the tests is the priority: a running sync hides a pause, a pause hides a failure,
// and the summary is matched against the prefixes only after these.
SyncStatusView describeSyncStatus(bool enabled, bool lastFailed, const QString& lastSummary,
                                  const std::optional<DateTime>& lastSyncTime, bool running)
{
    const QString time = lastSyncTime ? QStringLiteral("上次同步 ") + formatSyncTime(*lastSyncTime)
                                      : QStringLiteral("还没同步过");
    if (running) {
        return {SyncStatusKind::syncing, QStringLiteral("正在同步…"), time, QString()};
    }
    if (!enabled) {
        return {SyncStatusKind::paused, QStringLiteral("已暂停"), time,
                lastSummary.isEmpty() ? QStringLiteral("自动同步关着，只能点下面手动同步一次") : lastSummary};
    }
    if (lastFailed) {
        return {SyncStatusKind::failed, QStringLiteral("同步失败"), time, stripLeadingFailure(lastSummary)};
    }
    if (!lastSummary.isEmpty()) {
        static const std::pair<QString, QString> prefixes[] = {
            {QStringLiteral("已是最新"), QStringLiteral("已是最新")},
            {QStringLiteral("已从网盘取回最新数据"), QStringLiteral("已取回云端改动")},
            {QStringLiteral("已把本机数据传到网盘"), QStringLiteral("已上传本机数据")},
            {QStringLiteral("两边都有改动，已合并"), QStringLiteral("已合并两边改动")},
            {QStringLiteral("同步失败"), QStringLiteral("同步失败")},
            {QStringLiteral("附件没传完"), QStringLiteral("附件没传完")},
        };
        // No prefix begins another, so their order does not matter. "已是最新，没有传输" gives the title
        // "已是最新" and the detail "没有传输".
        for (const auto& [prefix, title] : prefixes) {
            if (lastSummary.startsWith(prefix)) {
                return {SyncStatusKind::ok, title, time, formatSyncDetail(lastSummary.mid(prefix.size()))};
            }
        }
        // A summary with an unknown opening is shown whole under a general title.
        return {SyncStatusKind::ok, QStringLiteral("同步完成"), time, lastSummary};
    }
    // Reached only with an empty summary; the time then tells a first use from an earlier sync.
    if (!lastSyncTime) {
        return {SyncStatusKind::never, QStringLiteral("还没同步过"), time, QStringLiteral("点下面的按钮先同步一次")};
    }
    return {SyncStatusKind::ok, QStringLiteral("已同步"), time, QString()};
}
