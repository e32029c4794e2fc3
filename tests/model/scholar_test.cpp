// The student record: its stored JSON (key order, no credentials), the tolerant reader with the
// migrations of older records, and the derived getters.

#include "model/exam.h"
#include "model/scholar.h"
#include "utils/clock.h"
#include "utils/json.h"

#include <gtest/gtest.h>

namespace {

// Replaces the global clock for one scope. Clock is given a pointer to the member, so the guard
// must live as long as the code that asks for the time. The destructor takes the pointer back
// before the member is destroyed, also when an ASSERT leaves the test early.
class ClockGuard {
public:
    explicit ClockGuard(DateTime now) : m_clock(now) { Clock::install(&m_clock); }
    ~ClockGuard() { Clock::install(nullptr); }

private:
    ManualClock m_clock;
};

// A semester whose only periods are exams, listed in the given order.
Semester semesterWithExams(const QString& name, const QList<QPair<DateTime, DateTime>>& times)
{
    Semester s(name);
    int n = 0;
    for (const auto& [start, end] : times) {
        auto e = std::make_shared<Exam>();
        // Numbering restarts with each call, so ids are unique within one semester but repeat
        // across semesters.
        e->id = QStringLiteral("exam-%1").arg(n++);
        e->time = {start, end};
        s.exams.append(e);
    }
    return s;
}

}  // namespace

TEST(ScholarJson, WritesTheStoredKeysInOrderWithoutCredentials)
{
    // Both credentials are set, so their absence from the keys below shows that they are left out
    // and not just empty.
    Scholar s;
    s.username = QStringLiteral("3210101234");
    s.password = QStringLiteral("pw");
    const Json json = s.toJson();
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it) {
        keys.push_back(it.key());
    }
    const std::vector<std::string> expected{
        "semesters", "grades", "gpa", "aboardGpa", "credit", "majorGpaAndCredit", "specialDates",
        "lastUpdateTimeGrade", "lastUpdateTimeCourse", "lastUpdateTimeHomework", "todos", "pt2", "pt3", "pt4",
        "isPracticeScoresGet", "practiceScoreItems", "practiceDataSource", "practiceSummarySource",
        "practiceUpdatedAt", "practiceDetailsUpdatedAt", "practiceDetailsAvailable", "practiceDetailsStale",
        "practiceSummaryStale", "practiceMyPassed", "practiceLyPassed"};
    // Comparing vectors checks the order as well as the set of keys, so a new or moved key in
    // toJson() must be changed here too.
    EXPECT_EQ(keys, expected);

    // Older records still carry the credentials; they are read so that the database layer can
    // move them to the secure store, and the next save leaves them out.
    const Scholar old = Scholar::fromJson(Json::parse(R"({"username": "3200001111", "password": "old"})"));
    EXPECT_EQ(old.username, QStringLiteral("3200001111"));
    EXPECT_EQ(old.password, QStringLiteral("old"));
    EXPECT_FALSE(old.toJson().contains("username"));
    // Neither flag is among the stored keys; reading this record sets them.
    EXPECT_TRUE(old.isLoggedIn);
    EXPECT_FALSE(old.isLoginExpired);
}

// A list with four numbers is taken as it is. Three numbers get 0.0 inserted as the third, so 88
// moves from index 2 to index 3. With another count the whole list becomes zeros, because there is
// no telling which slot a value belongs to.
TEST(ScholarJson, NumberListsAndTheirMigration)
{
    struct Case {
        const char* stored;
        QList<double> gpa;
    };
    const Case cases[] = {
        {R"([3.9, 3.8, 88])", {3.9, 3.8, 0.0, 88.0}},        // three slots: the legacy one was added
        {R"(["x", 3.9, 3.8, 88])", {3.9, 3.8, 0.0, 88.0}},   // non-numbers dropped before counting
        {R"([1, 2, 3, 4, 5])", {0.0, 0.0, 0.0, 0.0}},
        {R"([1, 2])", {0.0, 0.0, 0.0, 0.0}},
        {R"([4.1, 4, 3.9, 90])", {4.1, 4.0, 3.9, 90.0}},
        {R"("4.0")", {0.0, 0.0, 0.0, 0.0}},
    };
    for (const Case& c : cases) {
        // The same text is stored under both names, which holds the two lists to one migration
        // rule.
        const Json stored = Json{{"gpa", Json::parse(c.stored)}, {"aboardGpa", Json::parse(c.stored)}};
        const Scholar s = Scholar::fromJson(stored);
        EXPECT_EQ(s.gpa, c.gpa) << c.stored;
        EXPECT_EQ(s.aboardGpa, c.gpa) << c.stored;
    }
    // The insertion applies to the four-slot lists only.
    EXPECT_EQ(Scholar::fromJson(Json::parse(R"({"majorGpaAndCredit": [3.5, 40, 1]})")).majorGpaAndCredit,
              (QList<double>{0.0, 0.0}));
    // Exactly two numbers are needed here, and numeric text counts as a number: "40" becomes 40.0.
    // The three values above are not cut down to two but replaced by zeros.
    EXPECT_EQ(Scholar::fromJson(Json::parse(R"({"majorGpaAndCredit": [3.5, "40"]})")).majorGpaAndCredit,
              (QList<double>{3.5, 40.0}));
}

TEST(ScholarJson, SpecialDatesGradesAndHomeworkSkipWhatTheyCannotUse)
{
    // Each group mixes usable and damaged entries. A bad entry is dropped by itself and must not
    // make the rest of the record unreadable.
    const Scholar s = Scholar::fromJson(Json::parse(R"({
        "specialDates": {"2024-10-01T00:00:00.000": "国庆节", "2024-10-02T00:00:00.000": 5,
                         "not a date": "x", "2024-10-03T00:00:00.000": null},
        "grades": {"CS101": [{"id": "", "name": "a"}, 3], "MA": "none",
                   "PH": [{"id": "(2024-2025-1)-PH-1", "name": "物理"}, "x"]},
        "todos": [{"id": "", "title": "no id"}, {"id": 7}, "x"],
        "semesters": [{"name": "2024-2025-1"}, 5],
        "credit": "12.5", "pt2": true
    })"));
    // Of four dates two remain: the number 5 is turned into text, while the unreadable key and the
    // null value are dropped.
    ASSERT_EQ(s.specialDates.size(), 2);
    EXPECT_EQ(s.specialDates.value(DateTime::local(2024, 10, 1)), QStringLiteral("国庆节"));
    EXPECT_EQ(s.specialDates.value(DateTime::local(2024, 10, 2)), QStringLiteral("5"));
    // CS101 loses both of its entries, one for an empty id and one for not being an object, and
    // then the key goes too. MA is not a list at all.
    EXPECT_EQ(s.grades.keys(), QStringList{QStringLiteral("PH")});
    ASSERT_EQ(s.todos.size(), 1);
    // A numeric id is accepted as text, and a missing title gets a placeholder. An empty id, on
    // the other hand, drops the entry.
    EXPECT_EQ(s.todos.first().id, QStringLiteral("7"));
    EXPECT_EQ(s.todos.first().title, QStringLiteral("未命名作业"));
    ASSERT_EQ(s.semesters.size(), 1);
    EXPECT_EQ(s.semesters.first().name, QStringLiteral("2024-2025-1"));
    // Numeric text is accepted for a number, but a boolean is not, so pt2 falls back to 0.0.
    EXPECT_EQ(s.credit, 12.5);
    EXPECT_EQ(s.pt2, 0.0);
    // A missing update time becomes this fixed early date, so the field holds a valid time.
    EXPECT_EQ(s.lastUpdateTimeGrade, DateTime::local(2001, 1, 1));
}

TEST(ScholarJson, PracticeStateOfOlderRecords)
{
    // Two cases use this same approved item, so their different results come from the
    // practiceDetailsAvailable flag alone.
    const char* approvedItem = R"({"id": 1, "categoryId": 2, "score": 1.5, "approved": true})";
    struct Case {
        const char* what;
        std::string stored;
        PracticeDataSource dataSource;
        PracticeSummarySource summarySource;
        bool detailsAvailable;
        bool detailsStale;
        bool summaryStale;
        double pt3;
    };
    // The item has category 2, which feeds pt3. In the third case the stored 9 is replaced by the
    // item's 1.5 and the summary becomes a calculated one. In the fourth the details are marked
    // unavailable, so the item is not counted and 9 stays. In the second the data source keeps its
    // live name, but the summary turns into a cached, stale one.
    const Case cases[] = {
        {"summary obtained before sources were kept",
         R"({"isPracticeScoresGet": true, "pt3": 4})", PracticeDataSource::pmekCache,
         PracticeSummarySource::legacyPersisted, false, true, true, 4.0},
        {"a live summary read back is cached",
         R"({"practiceDataSource": "sztzLive", "practiceSummarySource": "networkMyInfo", "pt3": 4})",
         PracticeDataSource::sztzLive, PracticeSummarySource::cachedMyInfo, false, false, true, 4.0},
        {"items without a summary source: totals recomputed from approved items",
         std::string(R"({"practiceDataSource": "sztzCache", "pt3": 9, "practiceScoreItems": [)") + approvedItem + "]}",
         PracticeDataSource::sztzCache, PracticeSummarySource::calculatedFromSqjl, true, false, true, 1.5},
        {"items marked unavailable keep the stored totals",
         std::string(R"({"practiceDataSource": "sztzCache", "pt3": 9, "practiceDetailsAvailable": false,
                         "practiceScoreItems": [)") + approvedItem + "]}",
         PracticeDataSource::sztzCache, PracticeSummarySource::unavailable, false, false, false, 9.0},
        {"nothing stored", "{}", PracticeDataSource::unavailable, PracticeSummarySource::unavailable, false, false,
         false, 0.0},
    };
    for (const Case& c : cases) {
        const Scholar s = Scholar::fromJson(Json::parse(c.stored));
        EXPECT_EQ(s.practiceDataSource, c.dataSource) << c.what;
        EXPECT_EQ(s.practiceSummarySource, c.summarySource) << c.what;
        EXPECT_EQ(s.practiceDetailsAvailable, c.detailsAvailable) << c.what;
        EXPECT_EQ(s.practiceDetailsStale, c.detailsStale) << c.what;
        EXPECT_EQ(s.practiceSummaryStale, c.summaryStale) << c.what;
        EXPECT_EQ(s.pt3, c.pt3) << c.what;
    }

    // Deleted items are dropped; the details time falls back to the summary time, in local time.
    const Scholar s = Scholar::fromJson(Json::parse(R"({
        "practiceScoreItems": [{"id": 1, "deleted": true}, {"id": 2}, {"name": "no id"}],
        "practiceUpdatedAt": "2024-05-01T02:00:00.000Z", "practiceMyPassed": true, "practiceLyPassed": "x"})"));
    // The first item is marked deleted and the last has no id, so just the one with id 2 is left.
    ASSERT_EQ(s.practiceScoreItems.size(), 1);
    EXPECT_EQ(s.practiceScoreItems.first().id, 2);
    EXPECT_EQ(s.practiceUpdatedAt, DateTime::utc(2024, 5, 1, 2).toLocal());
    EXPECT_FALSE(s.practiceUpdatedAt->isUtc());
    // No details time was stored, so it takes the summary time, already converted to local.
    EXPECT_EQ(s.practiceDetailsUpdatedAt, s.practiceUpdatedAt);
    EXPECT_EQ(s.practiceMyPassed, true);
    // A flag that is not a boolean reads as unset, while the valid flag beside it is kept.
    EXPECT_EQ(s.practiceLyPassed, std::nullopt);
}

TEST(ScholarGetters, GraduateStudentsAreThoseWhoseNumberDoesNotStartWith3)
{
    struct Case {
        std::optional<QString> username;
        bool grs;
    };
    // No user name and an empty one differ: without a name the student is not treated as a
    // graduate, but empty text does not start with 3 and so counts as one.
    const Case cases[] = {{std::nullopt, false},
                          {QStringLiteral("3210101234"), false},
                          {QStringLiteral("22110101"), true},
                          {QStringLiteral("demo"), true},
                          {QString(), true}};
    for (const Case& c : cases) {
        Scholar s;
        s.username = c.username;
        // The placeholder is used for the failure text alone; isGrs() works on the optional
        // itself.
        EXPECT_EQ(s.isGrs(), c.grs) << c.username.value_or(QStringLiteral("<none>")).toStdString();
    }
}

TEST(ScholarGetters, ThisSemesterKeepsThePreviousOneFourteenDaysAfterItsLastPeriod)
{
    // The time is fixed because thisSemester() measures the days since the last period against the
    // clock.
    const DateTime now = DateTime::local(2025, 2, 20, 12);
    ClockGuard clock(now);
    // The newest semester has no periods, so in each case the choice rests on the previous one.
    const Semester newest = semesterWithExams(QStringLiteral("2024-2025-2"), {});

    struct Case {
        const char* what;
        QList<QPair<DateTime, DateTime>> previousPeriods;
        const char* expected;
    };
    const DateTime tenDaysAgo = now.addDays(-10);
    const DateTime fifteenDaysAgo = now.addDays(-15);
    // Ten days lies within the fourteen and fifteen lies beyond. In the unsorted case, taking the
    // last entry would give sixty days and wrongly move on to the newer semester.
    const Case cases[] = {
        {"last exam 10 days ago", {{tenDaysAgo.addSeconds(-7200), tenDaysAgo}}, "2024-2025-1"},
        {"last exam 15 days ago", {{fifteenDaysAgo.addSeconds(-7200), fifteenDaysAgo}}, "2024-2025-2"},
        // The final exam comes first in the list and a mid-term class last: the latest end
        // counts, not the last entry.
        {"unsorted periods",
         {{tenDaysAgo.addSeconds(-7200), tenDaysAgo}, {now.addDays(-60), now.addDays(-60).addSeconds(5400)}},
         "2024-2025-1"},
        {"previous semester without periods", {}, "2024-2025-2"},
    };
    for (const Case& c : cases) {
        Scholar s;
        // Semesters are listed newest first; thisSemester() relies on that order to tell the
        // current one from the previous one.
        s.semesters = {newest, semesterWithExams(QStringLiteral("2024-2025-1"), c.previousPeriods)};
        EXPECT_EQ(s.thisSemester().name, QString::fromUtf8(c.expected)) << c.what;
    }

    // With no semesters the getter returns a placeholder, and the index -1 tells callers that
    // there is no entry to address.
    Scholar none;
    EXPECT_EQ(none.thisSemester().name, QStringLiteral("未刷新"));
    EXPECT_EQ(none.thisSemesterIndex(), -1);
    Scholar one;
    // This semester ended fifteen days ago, but there is no other to move to, so it is still
    // returned.
    one.semesters = {semesterWithExams(QStringLiteral("2023-2024-2"), {{fifteenDaysAgo, fifteenDaysAgo}})};
    EXPECT_EQ(one.thisSemester().name, QStringLiteral("2023-2024-2"));
}

TEST(ScholarGetters, PeriodsFollowTheOrderOfSemesters)
{
    Scholar s;
    const DateTime a = DateTime::local(2025, 1, 10, 8);
    const DateTime b = DateTime::local(2024, 6, 20, 8);
    s.semesters = {semesterWithExams(QStringLiteral("2024-2025-1"), {{a, a.addSeconds(3600)}}),
                   semesterWithExams(QStringLiteral("2023-2024-2"), {{b, b.addSeconds(3600)}})};
    const QList<Period> periods = s.periods();
    ASSERT_EQ(periods.size(), 2);
    // The January 2025 exam precedes the one from June 2024, so the result is not in order of
    // time. Code that needs ascending times has to sort it.
    EXPECT_EQ(periods.at(0).startTime, a);
    EXPECT_EQ(periods.at(1).startTime, b);
}
