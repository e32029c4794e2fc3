// The undergraduate spider end to end: a student signs in and refreshes through the student
// record, with every university site replayed by the scripted local server.
#include "spider_server_support.h"
#include "sztz_replies.h"

#include "http/spider_factory.h"
#include "http/ugrs_spider.h"
#include "model/scholar.h"
#include "services/diagnostic_log_line.h"

#include <QFile>
#include <QMap>

#include <gtest/gtest.h>

#include <iostream>

namespace {

using namespace spider_server;

// Enrolled 2022; on 10 March 2026 the student is in the fourth year.
const QString kUndergraduateStudent = QStringLiteral("3220104321");
const QString kUndergraduatePassword = QStringLiteral("岚大-pass");

const QByteArray kUndergraduateSessionRow =
    R"({"kcb":"高等数学<br>x<br>张老师<br>一教101zwf","xqj":1,"djj":1,"skcd":2,"xxq":"秋冬","sfqd":"1"})";
const QByteArray kGradeRow =
    R"({"xkkh":"(2023-2024-1)-MATH101-01","kcmc":"高等数学","xf":"4","cj":"90","jd":"4.0"})";

class UgrsSpiderServer : public SpiderServerTest {
protected:
    UgrsSpiderServer() : SpiderServerTest(kUndergraduateStudent, kUndergraduatePassword, DateTime::local(2026, 3, 10, 10, 0))
    {
        jw.setAnswer(FakeJwxt::kTimetablePath,
                     ScriptedReply::json(FakeJwxt::rowsBody("kbList", "[" + kUndergraduateSessionRow + "]")));
        jw.setAnswer(FakeJwxt::kTranscriptPath, ScriptedReply::json(FakeJwxt::rowsBody("items", "[" + kGradeRow + "]")));
        jw.setAnswer(FakeJwxt::kMajorGradePath,
                     ScriptedReply::json(FakeJwxt::rowsBody("items", "[" + kGradeRow + "]")));
        courses.setTodoList(FakeCourses::defaultTodoList());
        sztz.identityJson = SztzReplies::identity(kUndergraduateStudent);
        sztz.recordsBody = SztzReplies::records();
        sztz.myInfoBody = SztzReplies::myInfo(kUndergraduateStudent);
        grs.setReply(FakeGrs::kTimetablePath, grsFixture(QStringLiteral("timetable.json")));
        grs.setReply(FakeGrs::kExamsPath, grsFixture(QStringLiteral("exams.json")));

        // The current academic year's calendars are published, the next year's not yet; earlier
        // years' calendars were stored by earlier refreshes.
        start({QStringLiteral("2025-2026-1"), QStringLiteral("2025-2026-2")},
              {QStringLiteral("2022-2023-1"), QStringLiteral("2022-2023-2"), QStringLiteral("2023-2024-1"),
               QStringLiteral("2023-2024-2")});
    }

    QMap<QString, int> requestsPerHost(qsizetype from) const
    {
        QMap<QString, int> out;
        const auto& all = server.requests();
        for (qsizetype i = from; i < all.size(); ++i)
            ++out[all[i].host];
        return out;
    }
};

TEST_F(UgrsSpiderServer, AFourthYearStudentSignsInAndRefreshes)
{
    ASSERT_TRUE(started);
    const LoginResult login = await(scholar.login());
    EXPECT_EQ(login, LoginResult(6, std::nullopt)) << server.logText().toStdString();
    auto* spider = dynamic_cast<UgrsSpider*>(scholar.spider.get());
    ASSERT_NE(spider, nullptr);
    EXPECT_TRUE(spider->graduateSiteLoggedIn);
    EXPECT_EQ(cas.formsReceived(), 1);

    const qsizetype before = server.requests().size();
    QList<ModuleFetchStatus> statuses;
    const QList<FailureText> texts = await(scholar.refresh(
        RefreshOrigin::foreground, {}, [&](const QList<ModuleFetchStatus>& s) { statuses = s; }));
    for (const FailureText& t : texts)
        EXPECT_FALSE(t) << t->toStdString();
    EXPECT_EQ(statuses.size(), 7);
    for (const ModuleFetchStatus& s : statuses)
        EXPECT_EQ(s.state, FetchModuleState::success) << s.label.toStdString();
    EXPECT_EQ(cas.formsReceived(), 1);

    // Sixteen past and current seasons and one probe of the next year, in order.
    QStringList asked;
    for (const RecordedRequest& r : server.requests())
        if (r.host == kJw && r.path == FakeJwxt::kTimetablePath)
            asked << QString::fromUtf8(r.body);
    EXPECT_EQ(asked.size(), 17);
    EXPECT_FALSE(scholar.semesters.isEmpty());
    EXPECT_FALSE(scholar.grades.isEmpty());
    EXPECT_FALSE(scholar.todos.isEmpty());
    ASSERT_NE(spider->practiceSnapshot(), nullptr);
    EXPECT_TRUE(spider->practiceSnapshot()->detailsAvailable());

    const QMap<QString, int> perHost = requestsPerHost(before);
    std::cout << "[ requests per host of one refresh ]";
    for (auto it = perHost.cbegin(); it != perHost.cend(); ++it)
        std::cout << ' ' << it.key().toStdString() << '=' << it.value();
    std::cout << std::endl;
}

TEST_F(UgrsSpiderServer, ARefusedPasswordIsTriedOncePerRefresh)
{
    ASSERT_TRUE(started);
    ASSERT_EQ(await(scholar.login()), LoginResult(6, std::nullopt));
    await(scholar.refresh());
    ASSERT_EQ(cas.formsReceived(), 1);

    // The password was changed elsewhere and every site has signed the student out.
    cas.addAccount(kUndergraduateStudent, QStringLiteral("another password"));
    jw.expireSessions(true);
    courses.expireSessions();
    sztz.dropSessions();
    grs.expireTokens();
    eta.expireSessions();
    clock.advance(std::chrono::minutes(16));

    const QList<FailureText> texts = await(scholar.refresh());
    EXPECT_EQ(cas.formsReceived(), 2) << server.logText().toStdString();
    EXPECT_EQ(cas.formsAccepted(), 1);
    Q_UNUSED(texts);

    // The next refresh may try once more.
    clock.advance(std::chrono::minutes(16));
    await(scholar.refresh());
    EXPECT_EQ(cas.formsReceived(), 3);
}

}  // namespace
