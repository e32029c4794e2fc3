#pragma once

#include "model/practice_data_source.h"
#include "model/practice_score_item.h"
#include "model/practice_summary_source.h"
#include "utils/date_time.h"

#include <QList>
#include <QString>

#include <optional>

class Scholar;

// What the practice-score views show, worked out from the student record alone: the category
// titles and totals, the score and time texts, the order and split of a category's records,
// the source labels and the fixed notes. The views only lay these texts out, so everything
// here is read by tests without a display. Nothing is fetched or changed.
namespace PracticeScoreTexts {

// 1, 2, 3: "第二课堂", "第三课堂", "第四课堂"; any other number "实践课堂".
QString categoryTitle(int category);
// The stored official total of the category (pt2, pt3, pt4); 0 for any other number.
double categoryTotal(const Scholar& scholar, int category);
// A total or score with exactly two decimals ("12.50").
QString figure(double value);

// The record's score with two decimals when it is finite and not below 0, else "—".
QString score(const PracticeScoreItem& item);
// The score as the record's card shows it: "+" in front when the record counts toward the total.
QString cardScore(const PracticeScoreItem& item);
// "未知" without a time, else the local date and minute, "2024-03-07 09:05" (seconds and finer
// parts are never shown).
QString timeText(const std::optional<DateTime>& time);
// What a record is ordered by: updatedAt, else activityStart, else 1970-01-01 00:00 local.
DateTime sortDate(const PracticeScoreItem& item);

// One category's records, newest sort date first; records with equal sort dates keep the order
// they have in the student record. `counted` are those that count toward the total, `others`
// the rest, both in that order.
struct Groups {
    QList<PracticeScoreItem> counted;
    QList<PracticeScoreItem> others;
};
Groups group(const QList<PracticeScoreItem>& items, int category);

QString summarySourceLabel(PracticeSummarySource source);
QString dataSourceLabel(PracticeDataSource source);
// The no-details card's text: the older practice summary for pmekLive and pmekCache, else the
// "try again later" text.
QString noDetailsText(PracticeDataSource source);

// The pass marks under the home-screen columns: "美育：已通过" / "美育：未通过" and "劳育：…",
// each only when known, joined by " · "; empty when neither is known.
QString passedLine(std::optional<bool> aestheticPassed, std::optional<bool> labourPassed);
// The status line of a record's card: its status, with " · 未计入总分" when it does not count.
QString statusText(const PracticeScoreItem& item);
// "已计入 3 项 · 未计入 1 项".
QString countsLine(int counted, int others);
// "已计入总分（3）".
QString sectionTitle(const QString& title, int count);

// The rows of the detail page, in order, with the fixed texts for missing values.
struct DetailRow {
    QString label;
    QString value;
};
QList<DetailRow> detailRows(const PracticeScoreItem& item);

// The fixed texts of the views.
inline const QString kCountedTitle = QStringLiteral("已计入总分");
inline const QString kOthersTitle = QStringLiteral("审核中或未计入");
inline const QString kCountedEmpty = QStringLiteral("暂无已计入总分的项目");
inline const QString kOthersEmpty = QStringLiteral("暂无审核中或未计入的项目");
inline const QString kSummaryStale = QStringLiteral("当前记点使用缓存或项目合计，请在网络恢复后刷新。");
inline const QString kDetailsStale = QStringLiteral("项目明细为缓存或上一次结果。");
inline const QString kSummaryNote = QStringLiteral("正式汇总与项目记录可能不完全一致，项目明细仍按 getSqjl 原样展示。");
inline const QString kNotCountedNote = QStringLiteral("该项目当前未计入总分。");

}  // namespace PracticeScoreTexts
