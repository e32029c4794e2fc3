// The graduate spider end to end: a graduate student signs in and refreshes through the student
// record, with every university site replayed by the scripted local server.
#include "spider_server_support.h"

#include "http/grs_spider.h"
#include "model/scholar.h"
#include "services/diagnostic_log_line.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

using namespace spider_server;
using namespace std::chrono_literals;

// Entered 2020 ("22"); on 15 September 2026 the years 2020 to 2026 are fetched.
const QString kGraduateStudent = QStringLiteral("2220104321");
const QString kGraduatePassword = QStringLiteral("岚大-研究生");

const QByteArray kGraduateSessionRow =
    R"({"kcb":"本科生课<br>x<br>张老师<br>一教101zwf","xqj":1,"djj":1,"skcd":2,"xxq":"秋冬","sfqd":"1"})";
const QByteArray kGrsGrades = R"({"success":true,"code":200,"message":"","result":{"xxjhnList":[
    {"xkztMc":"已选","sjddBz":"2024-2025学年秋冬学期 班级编号1234567","kcmc":"高等数值分析","xf":3,"zf":"92"},
    {"xkztMc":"已选","sjddBz":"2025-2026学年春夏学期 班级编号2222222","kcmc":"学术写作","xf":2,"zf":"优秀"},
    {"xkztMc":"已选","sjddBz":"2024-2025学年秋冬学期 无编号","kcmc":"缺编号","xf":1,"zf":"80"}]}})";

class GrsSpiderServer : public SpiderServerTest {
protected:
    GrsSpiderServer() : SpiderServerTest(kGraduateStudent, kGraduatePassword, DateTime::local(2026, 9, 15, 10, 0))
    {
        jw.setAnswer(FakeJwxt::kTimetablePath,
                     ScriptedReply::json(FakeJwxt::rowsBody("kbList", "[" + kGraduateSessionRow + "]")));
        jw.setAnswer(FakeJwxt::kTranscriptPath, ScriptedReply::json(FakeJwxt::rowsBody("items", "[]")));
        jw.setAnswer(FakeJwxt::kExamsPath, ScriptedReply::json(FakeJwxt::rowsBody("items", "[]")));
        courses.setTodoList(FakeCourses::defaultTodoList());
        grs.setReply(FakeGrs::kTimetablePath, grsFixture(QStringLiteral("timetable.json")));
        grs.setReply(FakeGrs::kExamsPath, grsFixture(QStringLiteral("exams.json")));
        grs.setReply(FakeGrs::kGradesPath, kGrsGrades);

        // The current academic year's calendars are published; earlier ones were stored.
        QStringList stored;
        for (int year = 2020; year <= 2025; ++year)
            for (const char* half : {"-1", "-2"})
                stored << QString::number(year) + u'-' + QString::number(year + 1) + QLatin1String(half);
        start({QStringLiteral("2026-2027-1"), QStringLiteral("2026-2027-2")}, stored);
    }

    const Semester* semesterNamed(const QString& name) const
    {
        for (const Semester& s : scholar.semesters)
            if (s.name == name)
                return &s;
        return nullptr;
    }
};

TEST_F(GrsSpiderServer, AGraduateSignsInAndEverythingLandsInItsSemester)
{
    ASSERT_TRUE(started);
    const LoginResult login = await(scholar.login());
    EXPECT_EQ(login, LoginResult(4, std::nullopt)) << server.logText().toStdString();
    ASSERT_NE(dynamic_cast<GrsSpider*>(scholar.spider.get()), nullptr);
    EXPECT_EQ(cas.formsReceived(), 1);

    QList<ModuleFetchStatus> statuses;
    const QList<FailureText> texts = await(scholar.refresh(
        RefreshOrigin::foreground, {}, [&](const QList<ModuleFetchStatus>& s) { statuses = s; }));
    for (const FailureText& t : texts)
        EXPECT_FALSE(t) << t->toStdString();
    ASSERT_EQ(statuses.size(), 7);
    for (const ModuleFetchStatus& s : statuses)
        EXPECT_EQ(s.state, FetchModuleState::success) << s.label.toStdString();
    // The refresh within a quarter hour of the login needed no sign-on of its own.
    EXPECT_EQ(cas.formsReceived(), 1);

    // Every year's graduate queries went out together, and all were answered.
    int graduateQueries = 0;
    for (const RecordedRequest& r : server.requests())
        if (r.host == kGrs && (r.path == FakeGrs::kTimetablePath || r.path == FakeGrs::kExamsPath))
            ++graduateQueries;
    EXPECT_EQ(graduateQueries, 7 * 6);

    // Graduate sessions (term 11: spring-summer), graduate exams of 2024 (autumn-winter) and
    // graduate grades by their class number; the undergraduate course of the academic system.
    const Semester* spring = semesterNamed(QStringLiteral("2024-2025春夏"));
    ASSERT_NE(spring, nullptr);
    EXPECT_FALSE(spring->sessions.isEmpty());
    const Semester* autumn = semesterNamed(QStringLiteral("2024-2025秋冬"));
    ASSERT_NE(autumn, nullptr);
    EXPECT_FALSE(autumn->exams.isEmpty());
    ASSERT_EQ(autumn->grades.size(), 1);
    EXPECT_EQ(autumn->grades[0].id, QStringLiteral("1234567"));
    const Semester* later = semesterNamed(QStringLiteral("2025-2026春夏"));
    ASSERT_NE(later, nullptr);
    ASSERT_EQ(later->grades.size(), 1);
    EXPECT_EQ(later->grades[0].id, QStringLiteral("2222222"));
    EXPECT_EQ(semesterNamed(QStringLiteral("2029-2030秋冬")), nullptr);  // empty, removed
    EXPECT_FALSE(scholar.todos.isEmpty());
    // Graduate grades stay out of the undergraduate grade list.
    EXPECT_TRUE(scholar.grades.isEmpty());
}

TEST_F(GrsSpiderServer, ARefusedPasswordIsTriedOncePerRefresh)
{
    ASSERT_TRUE(started);
    ASSERT_EQ(await(scholar.login()), LoginResult(4, std::nullopt));
    await(scholar.refresh());
    ASSERT_EQ(cas.formsReceived(), 1);

    // The password was changed elsewhere and every site has signed the student out.
    cas.addAccount(kGraduateStudent, QStringLiteral("another password"));
    jw.expireSessions(true);
    courses.expireSessions();
    grs.expireTokens();
    clock.advance(std::chrono::minutes(16));

    await(scholar.refresh());
    EXPECT_EQ(cas.formsReceived(), 2) << server.logText().toStdString();
    EXPECT_EQ(cas.formsAccepted(), 1);
}

TEST_F(GrsSpiderServer, ATimedOutGraduateQueryIsRepeatedOnceWithTheSameRequest)
{
    ASSERT_TRUE(started);
    // The graduate school never answers this year's autumn timetable (term 13), so both of its
    // queries run into their 8 s time-out, which keeps its length here.
    const auto isSlow = [](const RecordedRequest& r) {
        const QUrlQuery query(r.query);
        return r.host == kGrs && r.path == FakeGrs::kTimetablePath &&
               query.queryItemValue(QStringLiteral("xn")) == QStringLiteral("2026") &&
               query.queryItemValue(QStringLiteral("pkxq")) == QStringLiteral("13");
    };
    const TestServer::Fallback next = server.fallback();
    server.setFallback([&isSlow, next](const RecordedRequest& r) -> std::optional<ScriptedReply> {
        if (isSlow(r)) {
            ScriptedReply reply = ScriptedReply::json("{}");
            reply.delay = 10min;
            return reply;
        }
        return next ? next(r) : std::nullopt;
    });

    timers.keptAsIs = {8s};
    ASSERT_EQ(await(scholar.login()), LoginResult(4, std::nullopt));
    const QList<FailureText> texts = await(scholar.refresh());

    QList<RecordedRequest> slow;
    for (const RecordedRequest& r : server.requests())
        if (isSlow(r))
            slow.append(r);
    ASSERT_EQ(slow.size(), 2) << server.logText().toStdString();
    EXPECT_EQ(slow[0].query, slow[1].query);
    EXPECT_EQ(slow[0].header("x-access-token"), slow[1].header("x-access-token"));
    EXPECT_TRUE(timers.requested.contains(300ms));

    ASSERT_EQ(texts.size(), 7);
    ASSERT_TRUE(texts[1]);
    EXPECT_TRUE(texts[1]->startsWith(QStringLiteral("课表查询出错："))) << texts[1]->toStdString();
    EXPECT_TRUE(texts[1]->contains(QStringLiteral("超时"))) << texts[1]->toStdString();
    for (int i : {0, 2, 3, 4, 5, 6})
        EXPECT_FALSE(texts[i]) << texts[i]->toStdString();
    server.setFallback(next);
}

}  // namespace
