/*
 * Checks how timetable rows and stored JSON become sessions, and how sessions, grades and exams
 * fill in a course. Data starts as a raw row with markup text or as a JSON record, is normalised
 * into a Session, and is then folded into a Course that either merges it with a matching slot or
 * appends it. The order of calls matters in the course tests, since later data is judged against
 * what the course already holds. The round-trip checks pin the stored form, including key order
 * and what it leaves out.
 */
#include "model_test_support.h"

#include "model/course.h"
#include "model/exam_dto.h"
#include "model/format_exception.h"
#include "model/session.h"
#include "utils/json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Four parts split by <br>: name, weeks, teacher and place. The place ends where "zwf" begins, so
// this text yields 松涛南7-101.
const char* const kKcb = "高等数学(甲)<br>1-16周<br>王老师<br>松涛南7-101zwf";

// Keys in extra replace the defaults, so each test states only what differs. A null value is
// stored as null and does not remove the key, which lets tests tell a null field from a usable
// one.
Json row(Json extra = Json::object())
{
    Json r = {{"sfqd", "1"}, {"xqj", 1}, {"dsz", "2"}, {"kcb", kKcb}, {"xxq", "秋冬"}, {"djj", 1}, {"skcd", 2}};
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        r[it.key()] = it.value();
    }
    return r;
}

SessionPtr linearAlgebraSession(int day, QList<int> periods, std::optional<QString> location, bool first = true,
                                bool second = false)
{
    // An empty session runs in neither odd nor even weeks, so both flags have to be set below. The
    // name and teacher stay fixed, leaving day, periods, place and halves to decide whether two
    // slots merge.
    Session s = Session::empty();
    s.name = QStringLiteral("线性代数");
    s.teacher = QStringLiteral("李老师");
    s.day = day;
    s.time = std::move(periods);
    s.location = std::move(location);
    s.oddWeek = true;
    s.evenWeek = true;
    s.firstHalf = first;
    s.secondHalf = second;
    return makeSession(s);
}

}  // namespace

TEST(SessionTest, TimetableRow)
{
    const Session s = Session::fromPmek(row(), QStringLiteral("2024-2025秋冬"));
    // The half-width brackets of the row come out full-width.
    EXPECT_EQ(u8(s.name), "高等数学（甲）");
    EXPECT_EQ(u8(s.teacher), "王老师");
    EXPECT_EQ(s.location, QStringLiteral("松涛南7-101"));
    EXPECT_TRUE(s.confirmed);
    // djj is the first period and skcd the number of periods: start 1 with length 2 gives 1 and 2.
    EXPECT_EQ(s.time, (QList<int>{1, 2}));
    EXPECT_TRUE(s.firstHalf && s.secondHalf);
    EXPECT_FALSE(s.halfInferred);
    EXPECT_FALSE(s.id.has_value());

    struct Parity {
        Json dsz;
        bool odd;
        bool even;
    };
    // "0" means odd weeks, "1" even weeks and "2" both. Null also counts as both, and the number 0
    // reads like the text "0".
    for (const Parity& p : std::vector<Parity>{{"0", true, false}, {"1", false, true}, {"2", true, true},
                                               {nullptr, true, true}, {0, true, false}}) {
        SCOPED_TRACE(p.dsz.dump());
        const Session w = Session::fromPmek(row({{"dsz", p.dsz}}), QString());
        EXPECT_EQ(w.oddWeek, p.odd);
        EXPECT_EQ(w.evenWeek, p.even);
    }
}

TEST(SessionTest, RowHalvesTextAndPeriods)
{
    // With no half named in the row, the semester argument decides: 秋 gives the first half only,
    // and the result is marked as inferred.
    const Session inferred = Session::fromPmek(row({{"xxq", ""}}), QStringLiteral("秋"));
    EXPECT_TRUE(inferred.firstHalf);
    EXPECT_FALSE(inferred.secondHalf);
    EXPECT_TRUE(inferred.halfInferred);

    // Three parts, a fourth part without "zwf", and a line break before "zwf" each fail to match.
    // The text is then given up as a whole: name and teacher get placeholders although both could
    // be read.
    for (const char* kcb : {"课程<br>周<br>老师", "课程<br>周<br>老师<br>地点", "课程<br>周<br>老师<br>\nzwf"}) {
        SCOPED_TRACE(kcb);
        const Session s = Session::fromPmek(row({{"kcb", kcb}}), QString());
        EXPECT_EQ(u8(s.name), "未知课程");
        EXPECT_EQ(u8(s.teacher), "未知教师");
        EXPECT_FALSE(s.location.has_value());
    }
    const Session noRoom = Session::fromPmek(row({{"kcb", "课程<br>周<br>老师<br>zwf"}}), QString());
    EXPECT_FALSE(noRoom.location.has_value());

    // The huge length has to be refused, not expanded into a list of a billion periods.
    for (const Json& bad : {Json{{"skcd", 0}}, Json{{"skcd", -2}}, Json{{"djj", nullptr}}, Json{{"djj", "x"}},
                            Json{{"skcd", 1000000000}}}) {
        SCOPED_TRACE(bad.dump());
        // Caught by hand because the message is checked as well as the type.
        try {
            Session::fromPmek(row(bad), QString());
            ADD_FAILURE() << "expected a format error";
        } catch (const FormatException& e) {
            EXPECT_EQ(u8(e.message()), "课表条目缺少有效节次");
        }
    }
}

TEST(SessionTest, StoredFormAndSlotText)
{
    // Elements are converted one by one: "4" is read as a number, 5.7 is cut to 5, and "x" is
    // dropped without failing the record.
    const Session read = Session::fromJson(Json{{"name", "x"}, {"time", {3, "4", "x", 5.7}}, {"day", 3}});
    EXPECT_TRUE(read.oddWeek && read.evenWeek);  // a stored slot without parities runs every week
    EXPECT_EQ(read.time, (QList<int>{3, 4, 5}));
    EXPECT_EQ(u8(read.teacher), "未知教师");
    EXPECT_TRUE(read.confirmed);
    const Session empty = Session::empty();
    EXPECT_FALSE(empty.oddWeek || empty.evenWeek);

    Session s = Session::fromPmek(row({{"xxq", ""}}), QStringLiteral("春"));
    s.id = QStringLiteral("CS101");
    s.credit = 2.0;
    const Json j = s.toJson();
    EXPECT_EQ(j.size(), 17u);
    EXPECT_EQ(j.begin().key(), "id");
    const Session back = Session::fromJson(j);
    // The inferred mark is not stored, so after a reload the halves count as stated ones.
    EXPECT_FALSE(back.halfInferred);
    EXPECT_EQ(back.toJson(), j);

    struct Case {
        int day;
        QList<int> time;
        bool odd;
        bool even;
        std::string text;
    };
    // A prefix appears only when the slot runs in one kind of week. Day 7 is written 日, and a day
    // outside the week falls back to its number.
    for (const Case& c : std::vector<Case>{{3, {3, 4, 5}, true, false, "单 - 周三第3, 4, 5节"},
                                           {7, {1}, true, true, "周日第1节"},
                                           {1, {9, 10}, false, true, "双 - 周一第9, 10节"},
                                           {9, {1}, true, true, "周9第1节"}}) {
        Session t = Session::empty();
        t.day = c.day;
        t.time = c.time;
        t.oddWeek = c.odd;
        t.evenWeek = c.even;
        EXPECT_EQ(u8(t.chineseTime()), c.text);
    }
}

TEST(CourseTest, CompleteSessionMergesSameAndAdjacentSlots)
{
    Course c = Course::fromUgrsSessionWithoutID(linearAlgebraSession(1, {1, 2}, QStringLiteral("A")));
    // False means the slot was absorbed by an existing session, true that it was appended. Periods
    // 1, 2 and 3, 4 join into one run because day and place agree.
    EXPECT_FALSE(c.completeSession(linearAlgebraSession(1, {3, 4}, QStringLiteral("A"))));
    ASSERT_EQ(c.sessions.size(), 1);
    EXPECT_EQ(c.sessions[0]->time, (QList<int>{1, 2, 3, 4}));

    EXPECT_TRUE(c.completeSession(linearAlgebraSession(1, {3, 4}, QStringLiteral("B"))));
    EXPECT_EQ(c.sessions.size(), 2);

    // The same slot for the other half-term: one session running in both.
    EXPECT_FALSE(c.completeSession(linearAlgebraSession(1, {2, 3}, QStringLiteral("A"), false, true)));
    EXPECT_TRUE(c.sessions[0]->firstHalf && c.sessions[0]->secondHalf);

    // Two absent places are equal.
    Course online = Course::fromUgrsSessionWithoutID(linearAlgebraSession(2, {5}, std::nullopt));
    EXPECT_FALSE(online.completeSession(linearAlgebraSession(2, {6}, std::nullopt)));
    EXPECT_EQ(online.sessions[0]->time, (QList<int>{5, 6}));
}

TEST(CourseTest, InferredHalvesGiveWayToStatedOnes)
{
    auto inferred = [](bool first, bool second) {
        SessionPtr s = linearAlgebraSession(1, {1, 2}, QStringLiteral("A"), first, second);
        s->halfInferred = true;
        return s;
    };
    Course c = Course::fromUgrsSessionWithoutID(inferred(true, false));
    // The stated half replaces the guess. Joining the two, as for stated halves, would leave the
    // session running in both.
    c.completeSession(linearAlgebraSession(1, {1}, QStringLiteral("A"), false, true));
    EXPECT_FALSE(c.sessions[0]->firstHalf);
    EXPECT_TRUE(c.sessions[0]->secondHalf);
    EXPECT_FALSE(c.sessions[0]->halfInferred);

    Course d = Course::fromUgrsSessionWithoutID(linearAlgebraSession(1, {1, 2}, QStringLiteral("A"), false, true));
    d.completeSession(inferred(true, false));
    EXPECT_FALSE(d.sessions[0]->firstHalf);  // a stated slot is not changed by an inferred one
}

TEST(CourseTest, CourseFieldsTakenFromSessionsGradesAndExams)
{
    SessionPtr first = linearAlgebraSession(1, {1}, std::nullopt);
    first->id = QStringLiteral("(2024-2025-1)-CS101-0001-1");
    first->online = true;
    first->credit = 3.0;
    first->type = QStringLiteral("必修");
    Course grs = Course::fromGrsSession(first);
    EXPECT_EQ(grs.online, true);
    EXPECT_EQ(grs.credit, 3.0);
    // An online course puts its place-less slots online.
    SessionPtr later = linearAlgebraSession(4, {7}, std::nullopt);
    // The course writes the place and its own id into the session object passed in, so the
    // caller's pointer shows the change.
    EXPECT_TRUE(grs.completeSession(later));
    EXPECT_EQ(later->location, QStringLiteral("线上"));
    EXPECT_EQ(later->id, first->id);
    // The real id keeps the bracketed term and the course code and drops the rest.
    EXPECT_EQ(u8(grs.realId()), "(2024-2025-1)-CS101");

    // A course read without "online" has none, so a later session's value is not taken over.
    Course read = Course::fromJson(Json{{"name", "x"}});
    EXPECT_FALSE(read.online.has_value());
    SessionPtr onlineSlot = linearAlgebraSession(1, {1}, QStringLiteral("A"));
    onlineSlot->online = true;
    read.completeSession(onlineSlot);
    EXPECT_FALSE(read.online.has_value());
    EXPECT_EQ(u8(read.realId()), "未知");

    Grade g;
    g.id = QStringLiteral("G");
    g.credit = 2.0;
    g.online = true;
    Course placeless = Course::fromUgrsSessionWithoutID(linearAlgebraSession(1, {1}, std::nullopt));
    placeless.completeGrade(g);
    EXPECT_EQ(placeless.online, true);
    EXPECT_EQ(placeless.sessions[0]->location, QStringLiteral("线上"));
    Course placed = Course::fromUgrsSessionWithoutID(linearAlgebraSession(1, {1}, QStringLiteral("A")));
    placed.completeGrade(g);
    // The grade says online, but a session with a real place wins over it.
    EXPECT_EQ(placed.online, false);
    EXPECT_EQ(placed.credit, 2.0);

    ExamDto dto;
    dto.id = QStringLiteral("(2024-2025-1)-MA-1");
    dto.credit = 4.5;
    dto.exams = {std::make_shared<Exam>()};
    placed.completeExam(dto);
    EXPECT_EQ(placed.credit, 4.5);  // replaces the grade's credit
    EXPECT_EQ(placed.id, dto.id);
    EXPECT_EQ(placed.sessions[0]->id, dto.id);
    EXPECT_EQ(placed.exams.size(), 1);
    // The course holds the same exam object as the DTO, not a copy.
    EXPECT_EQ(placed.exams[0].get(), dto.exams[0].get());
}

TEST(CourseTest, StoredFormSkipsUnusableElements)
{
    // Dropped on reading are the session without periods, the bare 5 and the exam with one time
    // instead of two. The credit given as text still counts.
    const Json stored = Json::parse(R"({
        "id": "C1", "name": "编译原理", "credit": "2", "grade": {"id": "G1", "original": "A"},
        "sessions": [{"time": []}, 5, {"time": [1, 2], "day": 2}],
        "exams": [{"time": ["2024-06-03T08:00:00.000"]}, {"time": ["2024-06-03T08:00:00.000", "2024-06-03T10:00:00.000"]}],
        "online": null})");
    const Course c = Course::fromJson(stored);
    EXPECT_EQ(c.credit, 2.0);
    ASSERT_TRUE(c.grade.has_value());
    EXPECT_EQ(u8(c.grade->original), "A");
    ASSERT_EQ(c.sessions.size(), 1);
    EXPECT_EQ(c.sessions[0]->day, 2);
    EXPECT_EQ(c.exams.size(), 1);
    EXPECT_FALSE(c.online.has_value());

    const Json written = c.toJson();
    std::vector<std::string> keys;
    for (auto it = written.begin(); it != written.end(); ++it) {
        keys.push_back(it.key());
    }
    // Keys keep the order they were written in, and an absent "online" still gets its key.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "confirmed", "credit", "grade", "teacher", "sessions",
                                              "exams", "online", "type"}));
    EXPECT_EQ(Course::fromJson(written).toJson(), written);
}
