/*
 * Checks the display texts, grouping and figures built from practice records against fixed
 * expected strings. Most tests load a fixture student through loadStudent, pick records out of it
 * by id with itemWithId, change copies where a variant is needed, and pass them to the
 * PracticeScoreTexts functions. The tests for source labels and pass marks need no student and
 * feed enum values or optional marks straight in. Each test that needs a student loads its own, so
 * a change in one cannot reach another.
 */
#include "page/scholar/practice_score/practice_score_texts.h"
#include "practice_student.h"

#include "common/test_support.h"
#include "model/scholar.h"

#include <nlohmann/json.hpp>

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace T = PracticeScoreTexts;

namespace {

// Returns a copy, so callers may edit the record without touching the student. An unknown id marks
// the test as failed but goes on with a default record, so later checks in the same test may fail
// as a consequence.
PracticeScoreItem itemWithId(const Scholar& s, std::int64_t id)
{
    for (const PracticeScoreItem& item : s.practiceScoreItems) {
        if (item.id == id) {
            return item;
        }
    }
    ADD_FAILURE() << "no item " << id;
    return {};
}

// Reduces records to their ids in list order, so one comparison checks membership and sorting
// together.
QList<std::int64_t> ids(const QList<PracticeScoreItem>& items)
{
    QList<std::int64_t> out;
    for (const PracticeScoreItem& item : items) {
        out << item.id;
    }
    return out;
}

// Decodes the literals as UTF-8 explicitly, since the expected texts hold Chinese characters and a
// dash outside ASCII.
QString str(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

}  // namespace

// The score, the card's score and the status line of each kind of record of the fixture student,
// and what the same records give in variants the platform can send.
TEST(PracticeScoreTexts, ScoreAndStatusOfEachKindOfRecord)
{
    const Scholar s = loadStudent(QStringLiteral("student_practice_records.json"));
    // Item 202 scores 0 and counts, so changing the deleted flag by itself shows that the flag is
    // enough to take a record out of the total.
    PracticeScoreItem deleted = itemWithId(s, 202);
    deleted.deleted = true;
    PracticeScoreItem notANumber = itemWithId(s, 201);
    notANumber.score = std::numeric_limits<double>::quiet_NaN();
    PracticeScoreItem infinite = itemWithId(s, 201);
    infinite.score = std::numeric_limits<double>::infinity();
    // Minus zero equals 0.0 but keeps its sign bit, which plain number formatting would print as
    // -0.00; the table expects 0.00 and +0.00.
    PracticeScoreItem negativeZero = itemWithId(s, 202);
    negativeZero.score = -0.0;

    struct Case {
        const char* what;
        PracticeScoreItem item;
        bool counts;
        const char* score;
        // The card puts a plus sign before a score that counts and otherwise shows the same text
        // as score: 2.50 becomes +2.50, while the pending 1.00 stays 1.00.
        const char* card;
        const char* status;
    };
    // A score of -1, NaN or infinity is treated as missing: it shows a dash instead of a figure
    // and keeps even an approved record out of the total.
    const Case cases[] = {
        {"approved with a score", itemWithId(s, 201), true, "2.50", "+2.50", "审核通过"},
        {"approved, scoring 0", itemWithId(s, 202), true, "0.00", "+0.00", "审核通过"},
        {"the same, deleted", deleted, false, "0.00", "0.00", "审核通过 · 未计入总分"},
        {"score missing (-1)", itemWithId(s, 203), false, "—", "—", "审核通过 · 未计入总分"},
        {"score NaN", notANumber, false, "—", "—", "审核通过 · 未计入总分"},
        {"score infinite", infinite, false, "—", "—", "审核通过 · 未计入总分"},
        {"negative zero", negativeZero, true, "0.00", "+0.00", "审核通过"},
        {"pending", itemWithId(s, 204), false, "1.00", "1.00", "待审核 · 未计入总分"},
        {"category 0, approved", itemWithId(s, 1), false, "3.00", "3.00", "审核通过 · 未计入总分"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.item.countsTowardTotal(), c.counts);
        EXPECT_EQ(T::score(c.item), str(c.score));
        EXPECT_EQ(T::cardScore(c.item), str(c.card));
        EXPECT_EQ(T::statusText(c.item), str(c.status));
    }
}

// Category 2 of the fixture: newest sort date first (updatedAt, else activityStart, records with
// neither last), equal dates in record order, split into counted and the rest; the deleted copy of
// a counted record lands among the others.
TEST(PracticeScoreTexts, CategoryRecordsAreSortedStablyAndSplit)
{
    Scholar s = loadStudent(QStringLiteral("student_practice_records.json"));
    const T::Groups groups = T::group(s.practiceScoreItems, 2);
    EXPECT_EQ(ids(groups.counted), (QList<std::int64_t>{201, 206, 207, 202}));
    EXPECT_EQ(ids(groups.others), (QList<std::int64_t>{203, 204, 205}));

    // The copy keeps the update time of 202, which is earlier than the sort date of 204, so it
    // lands behind 204 but before 205, which has no time at all. The new id 299 tells it from the
    // original, which stays among the counted.
    PracticeScoreItem deleted = itemWithId(s, 202);
    deleted.id = 299;
    deleted.deleted = true;
    s.practiceScoreItems.append(deleted);
    const T::Groups withDeleted = T::group(s.practiceScoreItems, 2);
    EXPECT_EQ(ids(withDeleted.counted), (QList<std::int64_t>{201, 206, 207, 202}));
    EXPECT_EQ(ids(withDeleted.others), (QList<std::int64_t>{203, 204, 299, 205}));

    // Category 0 belongs to no page and never counts; an empty category has empty groups.
    EXPECT_EQ(ids(T::group(s.practiceScoreItems, 1).counted), (QList<std::int64_t>{101}));
    const T::Groups none = T::group(s.practiceScoreItems, 3);
    EXPECT_TRUE(none.counted.isEmpty());
    EXPECT_TRUE(none.others.isEmpty());
    // A record with neither time gets the start of the Unix era in local time as its sort date,
    // which is what puts 205 last.
    EXPECT_EQ(T::sortDate(itemWithId(s, 205)), DateTime::local(1970, 1, 1));
    EXPECT_EQ(T::sortDate(itemWithId(s, 204)), DateTime::local(2024, 3, 5, 14));
}

// Titles, totals (the stored ones, whatever the counted records add up to) and the fixed lines.
TEST(PracticeScoreTexts, TitlesTotalsAndLines)
{
    const Scholar s = loadStudent(QStringLiteral("student_practice_records.json"));
    struct Case {
        int category;
        const char* title;
        const char* total;
    };
    // Category 3 has a total of 0.75 although the fixture holds no record in it, so the total
    // cannot be a sum of records. Categories 0 and 4 get the general title and a zero total, even
    // though an approved record of 3.00 lies in category 0.
    const Case cases[] = {{1, "第二课堂", "4.00"}, {2, "第三课堂", "12.50"}, {3, "第四课堂", "0.75"},
                          {0, "实践课堂", "0.00"}, {4, "实践课堂", "0.00"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.category);
        EXPECT_EQ(T::categoryTitle(c.category), str(c.title));
        EXPECT_EQ(T::figure(T::categoryTotal(s, c.category)), str(c.total));
    }
    EXPECT_EQ(T::countsLine(4, 3), str("已计入 4 项 · 未计入 3 项"));
    EXPECT_EQ(T::sectionTitle(T::kCountedTitle, 0), str("已计入总分（0）"));
    EXPECT_EQ(T::sectionTitle(T::kOthersTitle, 3), str("审核中或未计入（3）"));
}

// The minute form of times: microseconds and seconds never show, a missing time reads "未知".
TEST(PracticeScoreTexts, TimeText)
{
    const Scholar s = loadStudent(QStringLiteral("student_practice_records.json"));
    EXPECT_EQ(T::timeText(itemWithId(s, 201).updatedAt), str("2024-03-07 09:05"));
    EXPECT_EQ(T::timeText(s.practiceUpdatedAt), str("2024-03-08 21:30"));
    // One microsecond before the next minute still gives 03:04, so the time is cut and not
    // rounded.
    EXPECT_EQ(T::timeText(DateTime::local(2025, 1, 2, 3, 4, 59, 999, 999)), str("2025-01-02 03:04"));
    EXPECT_EQ(T::timeText(std::nullopt), str("未知"));
}

// Every source label and the no-details text per data source.
TEST(PracticeScoreTexts, SourceLabels)
{
    const std::pair<PracticeSummarySource, const char*> summaries[] = {
        {PracticeSummarySource::networkMyInfo, "素拓 getMyInfo 实时汇总"},
        {PracticeSummarySource::cachedMyInfo, "素拓 getMyInfo 缓存汇总"},
        {PracticeSummarySource::calculatedFromSqjl, "素拓项目记录计算"},
        {PracticeSummarySource::legacyPersisted, "旧版本地汇总"},
        {PracticeSummarySource::unavailable, "当前不可用"},
    };
    for (const auto& [source, label] : summaries) {
        EXPECT_EQ(T::summarySourceLabel(source), str(label));
    }
    // The pmek sources carry just the old summary and get the first text; the sztz sources and the
    // unavailable one get the second, which asks for a refresh.
    const QString older = str("当前仅获取到旧实践汇总，暂无 getSqjl 项目明细。");
    const QString later = str("当前 getSqjl 项目明细不可用，请稍后刷新。");
    struct Data {
        PracticeDataSource source;
        const char* label;
        QString noDetails;
    };
    const Data data[] = {
        {PracticeDataSource::sztzLive, "素质拓展平台实时数据", later},
        {PracticeDataSource::sztzCache, "素质拓展平台缓存", later},
        {PracticeDataSource::pmekLive, "教务网旧实践分实时汇总", older},
        {PracticeDataSource::pmekCache, "教务网旧实践分缓存", older},
        {PracticeDataSource::unavailable, "当前不可用", later},
    };
    for (const Data& d : data) {
        EXPECT_EQ(T::dataSourceLabel(d.source), str(d.label));
        EXPECT_EQ(T::noDetailsText(d.source), d.noDetails);
    }
}

// The first argument is the aesthetic mark, the second the labour mark. An unknown mark leaves its
// part out instead of reading as failed, the separator stands between two known marks, and with
// neither known the line is empty.
TEST(PracticeScoreTexts, PassedLine)
{
    EXPECT_EQ(T::passedLine(std::nullopt, std::nullopt), QString());
    EXPECT_EQ(T::passedLine(std::nullopt, false), str("劳育：未通过"));
    EXPECT_EQ(T::passedLine(true, std::nullopt), str("美育：已通过"));
    EXPECT_EQ(T::passedLine(true, false), str("美育：已通过 · 劳育：未通过"));
    EXPECT_EQ(T::passedLine(false, true), str("美育：未通过 · 劳育：已通过"));
}

// The eleven detail rows, with the fixed texts for what a record lacks.
TEST(PracticeScoreTexts, DetailRows)
{
    const Scholar s = loadStudent(QStringLiteral("student_practice_records.json"));
    const QList<T::DetailRow> rows = T::detailRows(itemWithId(s, 202));
    // The two lists are parallel: value n belongs to label n. Comparing them whole checks the
    // order of the rows as well as their texts.
    QStringList labels;
    QStringList values;
    for (const T::DetailRow& row : rows) {
        labels << row.label;
        values << row.value;
    }
    EXPECT_EQ(labels, (QStringList{str("项目名称"), str("获得记点"), str("课堂类别"), str("审核状态"), str("项目类别"),
                                   str("素质类别"), str("参与身份或得分原因"), str("情况说明"), str("活动开始时间"),
                                   str("活动结束时间"), str("最近更新时间")}));
    EXPECT_EQ(values, (QStringList{str("读书分享会"), str("0.00"), str("第三课堂"), str("审核通过"), str("文化活动"),
                                   str("人文素养"), str("未填写"), str("未填写"), str("2024-02-20 19:00"), str("未知"),
                                   str("2024-03-01 10:00")}));
    // Counted from 0 in the labels above, row 1 is the score and row 6 the role or reason.
    EXPECT_EQ(T::detailRows(itemWithId(s, 203)).at(1).value, str("—"));
    EXPECT_EQ(T::detailRows(itemWithId(s, 201)).at(6).value, str("志愿者"));
}
