/*
 * Holds the rules by which practice-score records become texts: which number belongs to which
 * category, how scores and times are written, and how records are ordered and split. group()
 * filters by category, sorts by sortDate() and divides by countsTowardTotal(), the same test that
 * cardScore() and statusText() use, so a card's texts match the section it stands in. The
 * functions keep no state and depend only on their arguments, apart from the local time zone used
 * for times.
 */
#include "page/scholar/practice_score/practice_score_texts.h"

#include "model/scholar.h"
#include "utils/time_helper.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <utility>

namespace PracticeScoreTexts {

namespace {

// isfinite() rejects NaN and both infinities, which could otherwise be printed as "nan" or "inf".
bool usableScore(double value)
{
    return std::isfinite(value) && value >= 0;
}

}  // namespace

QString categoryTitle(int category)
{
    switch (category) {
    case 1:
        return QStringLiteral("第二课堂");
    case 2:
        return QStringLiteral("第三课堂");
    case 3:
        return QStringLiteral("第四课堂");
    default:
        return QStringLiteral("实践课堂");
    }
}

double categoryTotal(const Scholar& scholar, int category)
{
    // The category number is one less than the number in the field name: category 1 reads pt2, 3
    // reads pt4.
    switch (category) {
    case 1:
        return scholar.pt2;
    case 2:
        return scholar.pt3;
    case 3:
        return scholar.pt4;
    default:
        return 0.0;
    }
}

QString figure(double value)
{
    // + 0.0 turns a negative zero into zero, so it never reads "-0.00".
    return QString::number(value + 0.0, 'f', 2);
}

QString score(const PracticeScoreItem& item)
{
    return usableScore(item.score) ? figure(item.score) : QStringLiteral("—");
}

QString cardScore(const PracticeScoreItem& item)
{
    return item.countsTowardTotal() ? QStringLiteral("+") + score(item) : score(item);
}

QString timeText(const std::optional<DateTime>& time)
{
    if (!time) {
        return QStringLiteral("未知");
    }
    // Converted before the date is taken, since near midnight the local day can differ from the
    // stored one.
    const DateTime local = time->toLocal();
    const QDate date = local.date();
    const QTime clock = local.time();
    // The first arg() fills %1 with the year; the four-text overload then fills the remaining
    // markers %2 to %5 in order.
    return QStringLiteral("%1-%2-%3 %4:%5")
        .arg(date.year())
        .arg(TimeHelper::twoDigits(date.month()), TimeHelper::twoDigits(date.day()),
             TimeHelper::twoDigits(clock.hour()), TimeHelper::twoDigits(clock.minute()));
}

DateTime sortDate(const PracticeScoreItem& item)
{
    if (item.updatedAt) {
        return *item.updatedAt;
    }
    if (item.activityStart) {
        return *item.activityStart;
    }
    // A fixed early date places records without any time after those dated later than 1970.
    return DateTime::local(1970, 1, 1);
}

Groups group(const QList<PracticeScoreItem>& items, int category)
{
    QList<PracticeScoreItem> chosen;
    for (const PracticeScoreItem& item : items) {
        if (item.categoryId == category) {
            chosen.append(item);
        }
    }
    // Swapping the arguments gives newest first while keeping the comparison strict, as
    // std::stable_sort requires. Records dated 3, 5 and 3 March come out as 5, 3, 3, with the two
    // equal ones in their original order.
    std::stable_sort(chosen.begin(), chosen.end(), [](const PracticeScoreItem& a, const PracticeScoreItem& b) {
        return sortDate(b) < sortDate(a);
    });
    Groups groups;
    // Splitting after the sort lets both lists inherit the order. Each record goes into exactly
    // one of them, so the two sizes add up to the category's record count. as_const keeps the loop
    // from detaching the list.
    for (const PracticeScoreItem& item : std::as_const(chosen)) {
        (item.countsTowardTotal() ? groups.counted : groups.others).append(item);
    }
    return groups;
}

QString summarySourceLabel(PracticeSummarySource source)
{
    return practiceSummarySourceLabel(source);
}

QString dataSourceLabel(PracticeDataSource source)
{
    return practiceDataSourceLabel(source);
}

QString noDetailsText(PracticeDataSource source)
{
    if (source == PracticeDataSource::pmekLive || source == PracticeDataSource::pmekCache) {
        return QStringLiteral("当前仅获取到旧实践汇总，暂无 getSqjl 项目明细。");
    }
    return QStringLiteral("当前 getSqjl 项目明细不可用，请稍后刷新。");
}

QString passedLine(std::optional<bool> aestheticPassed, std::optional<bool> labourPassed)
{
    const auto state = [](bool passed) { return passed ? QStringLiteral("已通过") : QStringLiteral("未通过"); };
    QStringList parts;
    // This tests whether the mark is known, not whether it is passed: a known false still adds
    // "未通过". With only the first mark known and true, the result is "美育：已通过" without a separator.
    if (aestheticPassed) {
        parts << QStringLiteral("美育：") + state(*aestheticPassed);
    }
    if (labourPassed) {
        parts << QStringLiteral("劳育：") + state(*labourPassed);
    }
    return parts.join(QStringLiteral(" · "));
}

QString statusText(const PracticeScoreItem& item)
{
    return item.countsTowardTotal() ? item.statusLabel : item.statusLabel + QStringLiteral(" · 未计入总分");
}

QString countsLine(int counted, int others)
{
    return QStringLiteral("已计入 %1 项 · 未计入 %2 项").arg(counted).arg(others);
}

QString sectionTitle(const QString& title, int count)
{
    return title + QStringLiteral("（") + QString::number(count) + QStringLiteral("）");
}

QList<DetailRow> detailRows(const PracticeScoreItem& item)
{
    // Stands in only for an absent role or remark; one that is present but empty stays empty.
    // Missing times read "未知" instead, from timeText().
    const QString unset = QStringLiteral("未填写");
    return {
        {QStringLiteral("项目名称"), item.projectName},
        {QStringLiteral("获得记点"), score(item)},
        {QStringLiteral("课堂类别"), item.categoryName},
        {QStringLiteral("审核状态"), item.statusLabel},
        {QStringLiteral("项目类别"), item.projectType},
        {QStringLiteral("素质类别"), item.qualityType},
        {QStringLiteral("参与身份或得分原因"), item.role.value_or(unset)},
        {QStringLiteral("情况说明"), item.remark.value_or(unset)},
        {QStringLiteral("活动开始时间"), timeText(item.activityStart)},
        {QStringLiteral("活动结束时间"), timeText(item.activityEnd)},
        {QStringLiteral("最近更新时间"), timeText(item.updatedAt)},
    };
}

}  // namespace PracticeScoreTexts
