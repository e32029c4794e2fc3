/*
 * Checks how practice records and score summaries are read from platform replies and stored JSON,
 * and how totals come out of them. A reply record becomes an item, approved items are added up by
 * category, and a snapshot joins the items with an official summary or calculates one from them.
 * The helper record() builds a complete reply entry for the item tests to vary, and
 * formatErrorOf() turns a FormatException into text that can be compared. The tests change no
 * shared state, so they can run in any order.
 */
#include "model_test_support.h"

#include "model/format_exception.h"
#include "model/practice_score_item.h"
#include "model/practice_score_snapshot.h"
#include "model/practice_score_summary.h"
#include "utils/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// The classroom and status go in exactly as given, so a caller can pass an object, a plain string
// or an empty object to reach the reader's fallbacks.
Json record(std::int64_t id, Json classroom, Json status, double points, bool withdrawn = false)
{
    return Json{{"id", id},
                {"xm", {{"mc", "志愿服务"}, {"xmfl", classroom}, {"xmlb", {{"mc", "公益"}}}}},
                {"cyrshzt", status},
                {"jd", points},
                {"sfsc", withdrawn}};
}

// The error text a throwing call gives, or an empty string.
template <class Fn>
std::string formatErrorOf(Fn&& fn)
{
    // Other exception types are not caught here; they reach GoogleTest and fail the test instead
    // of passing as an empty text.
    try {
        fn();
    } catch (const FormatException& e) {
        return u8(e.message());
    }
    // Reached when fn returned normally. The expected texts are not empty, so a missing exception
    // shows up as a mismatch.
    return {};
}

const DateTime kFetchedAt = DateTime::local(2024, 5, 6, 10, 0);

}  // namespace

// Either field can supply the other: "第三课堂" without an id gives 2, and id 3 without a name gives
// "第四课堂". A blank name counts as missing, so the text id "1" gives "第二课堂". An unknown id is kept
// but gets the fallback name, and a classroom that is not an object gives id 0.
TEST(PracticeScoreItemTest, ClassroomFromNameOrId)
{
    struct Case {
        Json classroom;
        int id;
        std::string name;
    };
    const std::vector<Case> cases = {
        {{{"mc", "第三课堂"}}, 2, "第三课堂"},
        {{{"id", 3}}, 3, "第四课堂"},
        {{{"id", "1"}, {"mc", "  "}}, 1, "第二课堂"},
        {{{"id", 7}}, 7, "未分类课堂"},
        {Json("not an object"), 0, "未分类课堂"},
        {{{"id", 2}, {"mc", "劳动课堂"}}, 2, "劳动课堂"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.classroom.dump());
        const auto item = PracticeScoreItem::fromSztzJson(record(1, c.classroom, {{"value", 5}}, 2.0));
        EXPECT_EQ(item.categoryId, c.id);
        EXPECT_EQ(u8(item.categoryName), c.name);
    }
    // Id 7 stays out of every total even when approved.
    const auto odd = PracticeScoreItem::fromSztzJson(record(1, {{"id", 7}}, {{"value", 5}}, 2.0));
    // Status 5 and 2.0 points would qualify, so the category alone keeps this item out.
    EXPECT_FALSE(odd.countsTowardTotal());
}

TEST(PracticeScoreItemTest, ApprovalAndDefaults)
{
    // Status value 5 approves the record even though the label says it is still waiting; the label
    // is kept for display.
    const auto byCode = PracticeScoreItem::fromSztzJson(record(1, {{"id", 1}}, {{"value", 5}, {"label", "待审核"}}, 1));
    EXPECT_TRUE(byCode.approved);
    EXPECT_EQ(u8(byCode.statusLabel), "待审核");

    // With no status value the label decides, and the value stays unset instead of being filled in
    // from the label.
    const auto byLabel = PracticeScoreItem::fromSztzJson(record(1, {{"id", 1}}, {{"label", "审核通过"}}, 1));
    EXPECT_TRUE(byLabel.approved);
    EXPECT_FALSE(byLabel.statusValue.has_value());

    // An empty status object leaves no label, so the reader takes currentState.name and trims it.
    Json fromState = record(1, {{"id", 1}}, Json::object(), 1);
    fromState["currentState"] = {{"name", " 已结项 "}};
    EXPECT_EQ(u8(PracticeScoreItem::fromSztzJson(fromState).statusLabel), "已结项");

    // Only the id is required, and numeric text is accepted for it. A missing score becomes -1,
    // which approvedTotals() leaves out, so it cannot be mistaken for a real zero.
    const auto bare = PracticeScoreItem::fromSztzJson(Json{{"id", "42"}});
    EXPECT_EQ(bare.id, 42);
    EXPECT_EQ(bare.score, -1);
    EXPECT_EQ(u8(bare.statusLabel), "状态未知");
    EXPECT_EQ(u8(bare.projectName), "未命名项目");
    EXPECT_EQ(u8(bare.projectType), "未填写");
    EXPECT_EQ(u8(bare.qualityType), "未填写");
    EXPECT_FALSE(bare.approved);
    EXPECT_FALSE(bare.role.has_value());

    EXPECT_EQ(formatErrorOf([] { PracticeScoreItem::fromSztzJson(Json{{"id", "abc"}}); }), "实践记录缺少有效 ID");
}

// The withdrawn record must go before duplicates are checked. Otherwise it would claim id 1 and
// the valid 2.0 record behind it would be lost.
TEST(PracticeScoreItemTest, ListReadingKeepsFirstOfEachIdAndReportsBadRecords)
{
    const Json list = Json::array({
        record(1, {{"id", 1}}, {{"value", 5}}, 1.0, /*withdrawn=*/true),  // dropped before the id check
        record(1, {{"id", 1}}, {{"value", 5}}, 2.0),
        "not an object",
        record(2, {{"id", 2}}, {{"value", 5}}, 3.0),
        Json{{"jd", 1}},  // no id
        record(1, {{"id", 1}}, {{"value", 5}}, 9.0),
    });
    std::vector<std::pair<qsizetype, std::string>> errors;
    const auto items = PracticeScoreItem::parseSztzItems(list, [&](qsizetype index, const std::exception& e) {
        // The callback receives the base exception type. The cast gets at the message text, and
        // the what() fallback lets an unexpected type appear in the comparison.
        const auto* format = dynamic_cast<const FormatException*>(&e);
        errors.emplace_back(index, format ? u8(format->message()) : std::string(e.what()));
    });
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].id, 1);
    EXPECT_EQ(items[0].score, 2.0);
    EXPECT_EQ(items[1].id, 2);
    // The indexes are positions in the raw list, counting the withdrawn record at 0. The duplicate
    // at 5 is dropped without a report.
    EXPECT_EQ(errors, (std::vector<std::pair<qsizetype, std::string>>{{2, "实践记录不是对象"}, {4, "实践记录缺少有效 ID"}}));
}

TEST(PracticeScoreItemTest, TotalsCountOnlyUsableScores)
{
    // Sets just the fields that matter for adding up, so the totals are checked apart from the
    // JSON reader.
    auto item = [](int category, double score, bool approved = true) {
        PracticeScoreItem i;
        i.categoryId = category;
        i.score = score;
        i.approved = approved;
        return i;
    };
    const QList<PracticeScoreItem> items = {
        item(1, 2.0), item(1, 0.5), item(2, -1), item(3, std::numeric_limits<double>::infinity()),
        item(3, std::nan("")), item(3, 1.5), item(2, 4.0, false), item(4, 10.0),
    };
    const QMap<int, double> totals = PracticeScoreItem::approvedTotals(items);
    // Category 1 gives 2.0 + 0.5 = 2.5. Category 2 has one score of -1 and one unapproved 4.0, yet
    // keeps its key with 0.0. Category 3 skips infinity and NaN, which would spoil the sum, and
    // keeps 1.5. Category 4 gets no key at all.
    EXPECT_EQ(totals, (QMap<int, double>{{1, 2.5}, {2, 0.0}, {3, 1.5}}));
}

TEST(PracticeScoreItemTest, StoredFormRoundTrip)
{
    Json platform = record(9, {{"id", 2}}, {{"value", 5}}, 1.5);
    platform["hdjjygrcdgz"] = "负责人";
    // A time without a zone is taken as local and must come back with the same clock reading. The
    // next one ends in Z and is converted to local time.
    platform["hdsj"] = "2024-03-31T01:30:00";
    platform["gxsj"] = "2024-04-01T08:00:00Z";
    const auto item = PracticeScoreItem::fromSztzJson(platform);
    ASSERT_TRUE(item.updatedAt.has_value());
    EXPECT_FALSE(item.updatedAt->isUtc());
    const Json stored = item.toJson();
    // The number of keys is fixed: an absent value such as the remark is written as null, not left
    // out.
    EXPECT_EQ(stored.size(), 16u);
    EXPECT_TRUE(stored["remark"].is_null());
    EXPECT_EQ(stored["activityStart"], "2024-03-31T01:30:00.000");
    const auto back = PracticeScoreItem::fromJson(stored);
    // Comparing the JSON of both items covers every stored field at once.
    EXPECT_EQ(back.toJson(), stored);
    EXPECT_EQ(*back.updatedAt, item.updatedAt);

    // Without "approved" the review state decides; the category name is never derived here.
    const auto old = PracticeScoreItem::fromJson(Json{{"id", 3}, {"categoryId", 1}, {"statusValue", 5}});
    EXPECT_TRUE(old.approved);
    EXPECT_EQ(u8(old.categoryName), "未分类课堂");
    // The stored-form reader has its own message, so an error tells which of the two readers
    // refused the record.
    EXPECT_EQ(formatErrorOf([] { PracticeScoreItem::fromJson(Json{{"score", 1}}); }), "本地实践记录缺少有效 ID");
}

TEST(PracticeScoreSummaryTest, PersonalInfoReply)
{
    // Scores may arrive as text with spaces around them. Empty text and a missing score key both
    // read as 0.0, while a blank verdict stays unset, which differs from not passed.
    const auto s = PracticeScoreSummary::fromMyInfoJson(Json{{"dektJf", " 2.5 "}, {"dsktJf", ""}, {"myTg", "已通过"},
                                                             {"lyTg", "   "}},
                                                        kFetchedAt);
    EXPECT_EQ(s.dektJf, 2.5);
    EXPECT_EQ(s.dsktJf, 0.0);
    EXPECT_EQ(s.dsiktJf, 0.0);
    EXPECT_EQ(s.myPassed, true);
    EXPECT_FALSE(s.lyPassed.has_value());
    EXPECT_EQ(s.source, PracticeSummarySource::networkMyInfo);
    EXPECT_FALSE(s.stale);

    // A single score field of the group is enough for the reply to be accepted, whichever one it
    // is.
    const auto onlyThird = PracticeScoreSummary::fromMyInfoJson(Json{{"dsktJf", 4}}, kFetchedAt);
    EXPECT_EQ(onlyThird.dsktJf, 4.0);
    EXPECT_EQ(onlyThird.dektJf, 0.0);

    struct Case {
        Json reply;
        std::string error;
    };
    // Missing scores are tolerated until none is left, but a value that is present and unreadable
    // is an error. The last two replies carry a valid score, so the failure comes from the verdict
    // field.
    const std::vector<Case> failures = {
        {Json{{"other", 1}}, "getMyInfo 缺少全部必需记点字段"},
        {Json{{"dektJf", "abc"}}, "记点字段 dektJf 无法转换为有限数值"},
        {Json{{"dektJf", 1}, {"myTg", 2}}, "通过状态字段 myTg 数值无效"},
        {Json{{"dektJf", 1}, {"lyTg", "maybe"}}, "通过状态字段 lyTg 无法识别"},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.reply.dump());
        EXPECT_EQ(formatErrorOf([&] { PracticeScoreSummary::fromMyInfoJson(c.reply, kFetchedAt); }), c.error);
    }

    struct Verdict {
        Json value;
        std::optional<bool> expected;
    };
    // Numbers are judged by value, so 1.0 passes and the text "0.0" does not. Null means no
    // verdict.
    for (const Verdict& v : std::vector<Verdict>{{true, true}, {0, false}, {1.0, true}, {"YES", true},
                                                 {"不达标", false}, {"0.0", false}, {nullptr, std::nullopt}}) {
        SCOPED_TRACE(v.value.dump());
        // The score is there because a reply without one would throw before the verdict could be
        // compared.
        EXPECT_EQ(PracticeScoreSummary::fromMyInfoJson(Json{{"dektJf", 1}, {"myTg", v.value}}, kFetchedAt).myPassed,
                  v.expected);
    }
}

TEST(PracticeScoreSummaryTest, CacheFormNeedsAllFiveKeys)
{
    PracticeScoreSummary s;
    s.dektJf = 1.5;
    s.myPassed = false;
    const Json cache = s.toCacheJson();
    // An unset verdict is stored as null, so its key is still present and the cache counts as
    // complete.
    EXPECT_TRUE(cache["lyPassed"].is_null());
    const auto back = PracticeScoreSummary::fromCacheJson(cache, kFetchedAt);
    EXPECT_EQ(back.dektJf, 1.5);
    EXPECT_EQ(back.myPassed, false);
    EXPECT_FALSE(back.lyPassed.has_value());
    // Reading from the cache marks the summary as cached and stale, so it cannot pass for a fresh
    // reply.
    EXPECT_EQ(back.source, PracticeSummarySource::cachedMyInfo);
    EXPECT_TRUE(back.stale);

    Json missing = cache;
    missing.erase("lyPassed");
    EXPECT_EQ(formatErrorOf([&] { PracticeScoreSummary::fromCacheJson(missing, kFetchedAt); }),
              "getMyInfo 汇总缓存字段不完整");
}

TEST(PracticeScoreSnapshotTest, ResolveAndTotals)
{
    PracticeScoreItem a;
    a.id = 1;
    a.categoryId = 1;
    a.score = 2.0;
    a.approved = true;
    const auto snapshot = PracticeScoreSnapshot::sztz({a}, PracticeDataSource::sztzCache, true, kFetchedAt,
                                                      QStringLiteral("网络不可用"));
    EXPECT_TRUE(snapshot.detailsAvailable());
    EXPECT_FALSE(snapshot.summary().has_value());
    // Without a summary the total is taken from the approved items; a category that has none gives
    // 0.0.
    EXPECT_EQ(snapshot.totalFor(1), 2.0);
    EXPECT_EQ(snapshot.totalFor(4), 0.0);

    // With no official summary, resolve() calculates one that takes over the stale mark and time
    // of the items. The item error and the summary error stay separate.
    const auto calculated = snapshot.resolve(std::nullopt, QStringLiteral("汇总失败"));
    ASSERT_TRUE(calculated.summary().has_value());
    EXPECT_EQ(calculated.summary()->source, PracticeSummarySource::calculatedFromSqjl);
    EXPECT_TRUE(calculated.summary()->stale);
    EXPECT_EQ(calculated.summary()->updatedAt, kFetchedAt);
    EXPECT_EQ(calculated.errorMessage(), QStringLiteral("网络不可用"));
    EXPECT_EQ(calculated.summaryErrorMessage(), QStringLiteral("汇总失败"));

    PracticeScoreSummary official;
    official.dsktJf = 7.0;
    const auto withOfficial = snapshot.resolve(official, std::nullopt);
    EXPECT_EQ(withOfficial.totalFor(1), 0.0);  // the summary wins over the items
    EXPECT_EQ(withOfficial.totalFor(2), 7.0);
    EXPECT_EQ(withOfficial.totalFor(4), 0.0);

    // Without available details there is nothing to calculate from, so the summary stays absent
    // instead of showing zeros.
    const PracticeScoreSnapshot unavailable({}, PracticeDataSource::unavailable, std::nullopt, false, true,
                                            std::nullopt, std::nullopt, std::nullopt);
    EXPECT_FALSE(unavailable.resolve(std::nullopt, std::nullopt).summary().has_value());
    EXPECT_TRUE(unavailable.totals().isEmpty());
}

TEST(PracticeSourcesTest, NamesRoundTripAndUnknownIsUnavailable)
{
    for (auto s : {PracticeDataSource::sztzLive, PracticeDataSource::pmekCache, PracticeDataSource::unavailable}) {
        EXPECT_EQ(practiceDataSourceFromJson(Json(practiceDataSourceName(s).toStdString())), s);
    }
    // Names must match in full; a shortened one falls back to unavailable, as do null and, for
    // summary sources, a number.
    EXPECT_EQ(practiceDataSourceFromJson(Json("pmek")), PracticeDataSource::unavailable);
    EXPECT_EQ(practiceDataSourceFromJson(Json()), PracticeDataSource::unavailable);
    EXPECT_EQ(practiceSummarySourceFromJson(Json("legacyPersisted")), PracticeSummarySource::legacyPersisted);
    EXPECT_EQ(practiceSummarySourceFromJson(Json(3)), PracticeSummarySource::unavailable);
}
