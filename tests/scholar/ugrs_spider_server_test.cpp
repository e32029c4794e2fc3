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

#include <functional>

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

// ---- a refused password against the whole scripted university, for both spiders: however many
// modules of a refresh find their sessions gone, the refresh sends at most one login form. Each
// row signs a student in, changes the password on the sign-on server (which ends its sessions),
// breaks the row's sites and refreshes within a quarter hour of the good login, so the refresh's
// own first sign-in is skipped and every form comes from a module's re-login or the practice
// platform's re-authentication.

const QString kGateUndergraduate = QStringLiteral("3220104321");
const QString kGateGraduate = QStringLiteral("2220104321");
const QString kGatePassword = QStringLiteral("岚大-pass");

const QByteArray kGateSessionRow =
    R"({"kcb":"高等数学<br>x<br>张老师<br>一教101zwf","xqj":1,"djj":1,"skcd":2,"xxq":"秋冬","sfqd":"1"})";
const QByteArray kGateGradeRow =
    R"({"xkkh":"(2023-2024-1)-MATH101-01","kcmc":"高等数学","xf":"4","cj":"90","jd":"4.0"})";

// One student facing the whole scripted university; a row builds its own.
class Campus final : public SpiderServerTest {
public:
    explicit Campus(bool graduate)
        : SpiderServerTest(graduate ? kGateGraduate : kGateUndergraduate, kGatePassword,
                           graduate ? DateTime::local(2026, 9, 15, 10, 0) : DateTime::local(2026, 3, 10, 10, 0))
    {
        const QString student = graduate ? kGateGraduate : kGateUndergraduate;
        jw.setAnswer(FakeJwxt::kTimetablePath, ScriptedReply::json(FakeJwxt::rowsBody("kbList", "[" + kGateSessionRow + "]")));
        jw.setAnswer(FakeJwxt::kTranscriptPath, ScriptedReply::json(FakeJwxt::rowsBody("items", "[" + kGateGradeRow + "]")));
        jw.setAnswer(FakeJwxt::kMajorGradePath, ScriptedReply::json(FakeJwxt::rowsBody("items", "[" + kGateGradeRow + "]")));
        jw.setAnswer(FakeJwxt::kExamsPath, ScriptedReply::json(FakeJwxt::rowsBody("items", "[]")));
        courses.setTodoList(FakeCourses::defaultTodoList());
        sztz.identityJson = SztzReplies::identity(student);
        sztz.recordsBody = SztzReplies::records();
        sztz.myInfoBody = SztzReplies::myInfo(student);
        grs.setReply(FakeGrs::kTimetablePath, grsFixture(QStringLiteral("timetable.json")));
        grs.setReply(FakeGrs::kExamsPath, grsFixture(QStringLiteral("exams.json")));
        grs.setReply(FakeGrs::kGradesPath, R"({"success":true,"code":200,"message":"","result":{"xxjhnList":[]}})");
        QStringList stored;
        const int first = graduate ? 2020 : 2022;
        const int last = graduate ? 2025 : 2024;
        for (int year = first; year <= last; ++year)
            for (const char* half : {"-1", "-2"})
                stored << QString::number(year) + u'-' + QString::number(year + 1) + QLatin1String(half);
        const QString current = graduate ? QStringLiteral("2026-2027") : QStringLiteral("2025-2026");
        start({current + QStringLiteral("-1"), current + QStringLiteral("-2")}, stored);
    }

    // The password was changed elsewhere: the old one is refused and every sign-on session ends.
    void changePasswordElsewhere()
    {
        cas.addAccount(m_student, QStringLiteral("changed elsewhere"));
        cas.endSessions();
    }

    // Only the grades query finds its session gone.
    void expireGrades()
    {
        jw.setAnswer(FakeJwxt::kTranscriptPath,
                     ScriptedReply::redirect("https://" + kCas.toUtf8() + "/cas/login?service=https%3A%2F%2F" +
                                             kJw.toUtf8() + "%2Fjwglxt%2F"));
    }
    void expirePractice() { sztz.dropSessions(); }
    void expireEverything()
    {
        jw.expireSessions(true);
        courses.expireSessions();
        sztz.dropSessions();
        grs.expireTokens();
        eta.expireSessions();
    }

    void TestBody() override {}

    using SpiderServerTest::cas;
    using SpiderServerTest::clock;
    using SpiderServerTest::scholar;
    using SpiderServerTest::server;
    using SpiderServerTest::started;
};

struct GateRow {
    const char* name;
    bool graduate;
    std::function<void(Campus&)> breakSites;
    int refreshes;
};

TEST(SignOnGateServer, ARefusedPasswordCostsAtMostOneFormPerRefresh)
{
    const std::vector<GateRow> rows = {
        {"grades only", false, [](Campus& c) { c.expireGrades(); }, 1},
        {"practice only", false, [](Campus& c) { c.expirePractice(); }, 1},
        {"grades + practice", false, [](Campus& c) { c.expireGrades(); c.expirePractice(); }, 1},
        {"all modules", false, [](Campus& c) { c.expireEverything(); }, 1},
        {"graduate, all modules", true, [](Campus& c) { c.expireEverything(); }, 1},
        {"two refreshes back to back", false, [](Campus& c) { c.expireEverything(); }, 2},
    };

    std::cout << "[ refused login forms per refresh ]" << std::endl;
    for (const GateRow& row : rows) {
        SCOPED_TRACE(row.name);
        Campus campus(row.graduate);
        ASSERT_TRUE(campus.started);
        const LoginResult login = await(campus.scholar.login());
        ASSERT_TRUE(std::none_of(login.cbegin(), login.cend(), [](const FailureText& t) { return t.has_value(); }))
            << campus.server.logText().toStdString();
        ASSERT_EQ(campus.cas.formsReceived(), 1);

        campus.changePasswordElsewhere();
        row.breakSites(campus);
        // Within a quarter hour of the good login: the refresh does not sign in first. The
        // sign-on cookies of the login (kept two minutes) are gone.
        campus.clock.advance(std::chrono::minutes(5));

        QList<int> forms;
        for (int i = 0; i < row.refreshes; ++i) {
            const int before = campus.cas.formsReceived();
            await(campus.scholar.refresh());
            forms << campus.cas.formsReceived() - before;
        }
        std::cout << "  " << row.name << ':';
        for (int n : forms)
            std::cout << ' ' << n;
        std::cout << std::endl;
        for (int n : forms) {
            // The password is tried again in every refresh that needs it, but only once.
            EXPECT_EQ(n, 1) << campus.server.logText().toStdString();
        }
        EXPECT_EQ(campus.cas.formsAccepted(), 1);
    }
}

}  // namespace
