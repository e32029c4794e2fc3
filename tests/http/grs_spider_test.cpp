// The graduate spider's own rules, with scripted sites in place of the university's: its login
// over the sign-on and three sub-sites, the year plan, the filing of graduate grades, the
// undergraduate timetable chain, module texts and when a refresh signs in. The end-to-end run
// against the scripted server is in grs_spider_server_test.cpp.
#include "fake_spider_sites.h"

#include "http/grs_spider.h"

using namespace std::chrono_literals;

namespace {

using namespace spider_test;

// Entered 2020 ("22" → 1998 + 22), refreshed in September 2026: years 2020 … 2026 are fetched.
const QString kGraduate = QStringLiteral("2220104321");

// The fixed clock and user name decide how many years a refresh plans: with 2020 as entry and
// September 2026 as today, seven academic years are requested. The hard-coded 2020 to 2026 loop
// and the "14" in the log texts below depend on both values, so change them together. googletest
// builds a new fixture for each test, so scripts and recorded calls start afresh.
class GrsSpiderRules : public SpiderRulesTest<GrsSpider> {
protected:
    GrsSpiderRules() : SpiderRulesTest(DateTime::local(2026, 9, 15, 9, 0), kGraduate) {}

    // Reduces the semesters to their names in result order, so one comparison checks both which
    // semesters are present and that the newest comes first.
    static QStringList names(const QList<Semester>& semesters)
    {
        QStringList out;
        for (const Semester& s : semesters)
            out << s.name;
        return out;
    }
};

// The term text goes into the id because that is where the spider reads it from. After filing, the
// id holds the class number instead, as the test of the semesters' grades checks.
Grade graduateGrade(const QString& sjddBz, const QString& name)
{
    Grade grade;
    grade.id = sjddBz;
    grade.name = name;
    return grade;
}

// ---- login --------------------------------------------------------------------------------------

TEST_F(GrsSpiderRules, FourSlotsAndTheAcademicSystemNeverReports)
{
    // The failure is scripted for a sub-site that has no slot in the result, so the login still
    // returns four empty slots and counts as a full success.
    sites->loginScript[QStringLiteral("教务网")] = {plain(QStringLiteral("教务网：请求失败"))};
    LoginResult result = drive(spider->login());
    EXPECT_EQ(result, LoginResult(4, std::nullopt));
    EXPECT_EQ(spider->loginCount, 1);
    EXPECT_EQ(spider->lastFullSuccess, clock.current());
    EXPECT_EQ(spider->httpClient(), sites->ssoClients.value(0));
    // The graduate spider signs in to three sub-sites, not the practice or affairs sites.
    EXPECT_EQ(sites->loginCalls.keys().size(), 3);

    // Moving the clock makes an untouched stamp distinguishable from a renewed one: after the
    // failure below, lastFullSuccess must still be one hour behind.
    clock.advance(1h);
    sites->loginScript[QStringLiteral("研究生院网")] = {plain(QStringLiteral("研究生院网：请求失败"))};
    result = drive(spider->login());
    ASSERT_EQ(result.size(), 4);
    ASSERT_TRUE(result[1]);
    EXPECT_TRUE(result[1]->startsWith(QStringLiteral("无法登录研究生院网："))) << result[1]->toStdString();
    EXPECT_FALSE(result[2]);
    EXPECT_EQ(spider->lastFullSuccess, clock.current() - 1h);

    // A refused sign-on ends the login early with a single slot. The client of the previous login
    // has to stay in use, and loginCount stays at 2 because the refused attempt is not counted.
    HttpClient* before = spider->httpClient();
    sites->ssoFailure = kWrongPassword;
    result = drive(spider->login());
    ASSERT_EQ(result.size(), 1);
    EXPECT_TRUE(result[0]->startsWith(QStringLiteral("无法登录统一身份认证：")));
    EXPECT_EQ(spider->httpClient(), before);
    EXPECT_EQ(spider->loginCount, 2);
}

TEST_F(GrsSpiderRules, ASubSiteRefusingTheSignOnGetsOneFreshSignOn)
{
    // Two entries are needed, one for the first login and one for its repeat. With a single entry
    // the repeat would not be scripted to fail, and the text expected in slot 2 would have no
    // source.
    sites->loginScript[QStringLiteral("学在岚大")] = {expired(QStringLiteral("学在岚大：未获得 CAS ticket")),
                                                      expired(QStringLiteral("学在岚大：未获得 CAS ticket"))};
    const LoginResult result = drive(spider->login());
    EXPECT_EQ(sites->ssoCalls, 2);
    EXPECT_EQ(log.withOperation(QStringLiteral("retryFreshSso")).size(), 1);
    // value(0) yields a default entry when the list is empty, so a log without the retry fails the
    // expectation instead of reading out of range.
    EXPECT_EQ(log.withOperation(QStringLiteral("retryFreshSso")).value(0).module, QStringLiteral("研究生登录"));
    // The second login's texts stand whatever they say.
    ASSERT_EQ(result.size(), 4);
    ASSERT_TRUE(result[2]);
    EXPECT_TRUE(result[2]->contains(QStringLiteral("未获得 CAS ticket")));
    // Two sign-ons but one counted login: the repeat belongs to the same login call.
    EXPECT_EQ(spider->loginCount, 1);
}

// ---- the plan -------------------------------------------------------------------------------------

TEST_F(GrsSpiderRules, TwentySemestersFromTheEntryYearAndTheYearsUpToToday)
{
    // Exams at both ends of the twenty semesters are filed; one before the entry and one
    // beyond are dropped without failing the module.
    sites->exams = ExamsTuple{nullptr,
                              {examIn(QStringLiteral("2029-2030-2"), QStringLiteral("末春")),
                               examIn(QStringLiteral("2029-2030-1"), QStringLiteral("末秋")),
                               examIn(QStringLiteral("2020-2021-1"), QStringLiteral("首秋")),
                               examIn(QStringLiteral("2019-2020-2"), QStringLiteral("本科")),
                               examIn(QStringLiteral("2030-2031-1"), QStringLiteral("外"))}};
    // Twenty semesters are ten academic years, 2020-2021 to 2029-2030, so 2029-2030-2 is the last
    // key accepted and 2030-2031-1 the first one beyond. The range of semesters reaches further
    // than the requests, which stop at the current year.
    const RefreshResult result = drive(spider->getEverything());
    EXPECT_EQ(names(result.item3), (QStringList{QStringLiteral("2029-2030春夏"), QStringLiteral("2029-2030秋冬"),
                                                QStringLiteral("2020-2021秋冬")}));
    ASSERT_EQ(result.item2.size(), 7);
    for (const FailureText& text : result.item2)
        EXPECT_FALSE(text) << text->toStdString();

    QStringList expectedCalendar;
    QStringList expectedSeasons;
    QStringList expectedGraduate;
    // Each year contributes two calendar keys, four seasons and six graduate queries, which makes
    // 14, 28 and 42 over the seven years. For 2020 the first season is recorded as "2020-2021 1|秋"
    // and the first graduate query as "kb 2020 13".
    for (int year = 2020; year <= 2026; ++year) {
        const QString key = QString::number(year) + u'-' + QString::number(year + 1);
        expectedCalendar << key + QStringLiteral("-1") << key + QStringLiteral("-2");
        for (const char* season : {"1|秋", "1|冬", "2|春", "2|夏"})
            expectedSeasons << key + u' ' + QString::fromUtf8(season);
        for (int code : {13, 14, 11, 12})
            expectedGraduate << QStringLiteral("kb %1 %2").arg(year).arg(code);
        for (int code : {12, 11})
            expectedGraduate << QStringLiteral("ks %1 %2").arg(year).arg(code);
    }
    EXPECT_EQ(sites->timetableCalls, expectedSeasons);  // strictly in order
    QStringList calendar = sites->calendarCalls;
    // Calendar and graduate requests are compared as sorted lists, so their order is left open,
    // while a lost or repeated request still shows. The seasons above are compared unsorted
    // because each one waits for the one before.
    calendar.sort();
    EXPECT_EQ(calendar, expectedCalendar);
    QStringList graduate = sites->grsCalls;
    // The "cj" entries carry no year or code and are no part of the yearly plan built above.
    graduate.removeAll(QStringLiteral("cj"));
    graduate.sort();
    expectedGraduate.sort();
    EXPECT_EQ(graduate, expectedGraduate);
    EXPECT_TRUE(result.item5.isEmpty());
}

// Without an entry year there is no range of semesters to plan, so the refresh gives up after the
// login. The failure list then holds one text instead of the usual seven, which callers that index
// it by module must allow for.
TEST_F(GrsSpiderRules, AUserNameWithoutAnEntryYearGivesOneTextAndNoRequest)
{
    for (const QString& name : {QStringLiteral("x2201"), QStringLiteral("xab04321"), QString()}) {
        SCOPED_TRACE(name.toStdString());
        // The spider takes ownership of the sites, so a plain pointer is kept for reading the
        // recorded calls. It stays valid until the spider declared below it leaves the loop body.
        auto owned = std::make_unique<FakeSites>();
        FakeSites* own = owned.get();
        GrsSpider other(name, QStringLiteral("secret"), std::move(owned));
        const RefreshResult result = drive(other.getEverything());
        EXPECT_EQ(result.item2, QList<FailureText>{QStringLiteral("无法解析学号中的入学年份：") + name});
        EXPECT_TRUE(result.item3.isEmpty());
        // The login ran (the year 0 is long ago), the data requests did not.
        EXPECT_EQ(own->ssoCalls, 1);
        EXPECT_TRUE(own->timetableCalls.isEmpty());
        EXPECT_TRUE(own->grsCalls.isEmpty());
        EXPECT_TRUE(own->calendarCalls.isEmpty());
    }
}

// ---- graduate grades --------------------------------------------------------------------------

TEST_F(GrsSpiderRules, AGraduateGradeIsFiledByTheTermAndClassOfItsText)
{
    // An empty skipped text marks a row that must be filed. In the other rows key and classNumber
    // are not compared, though the key can appear inside the skipped text.
    struct Case {
        const char* sjddBz;
        const char* key;
        const char* classNumber;
        const char* skipped;
    };
    // A lone year is completed, so 2024 becomes 2024-2025. Terms with 秋 or 冬 end in -1, those with
    // 春 or 夏 in -2. The class number needs seven digits: 123456 is refused, and 0000001 keeps its
    // zeros because it is text. The last rows show the separate reasons for an unreadable year, no
    // term name and no class part at all.
    const Case cases[] = {
        {"2024-2025学年秋冬学期 班级编号1234567", "2024-2025-1", "1234567", ""},
        {"2024秋冬学期，班级编号1234567（周一）", "2024-2025-1", "1234567", ""},
        {"2025-2026春夏学期班级编号7654321", "2025-2026-2", "7654321", ""},
        {"2023-2024冬学期班级编号0000001", "2023-2024-1", "0000001", ""},
        {"2023-2024夏学期班级编号0000002", "2023-2024-2", "0000002", ""},
        {"2024-2025学年秋冬学期 无班级编号", "2024-2025-1", "", "班级编号或学期映射缺失：2024-2025-1"},
        {"2024-2025学年秋冬学期 班级编号123456", "2024-2025-1", "", "班级编号或学期映射缺失：2024-2025-1"},
        {"二〇二四学年秋冬学期班级编号1234567", "", "", "学年格式无效"},
        {"2024-2025学年 班级编号1234567", "", "", "缺少学期名称"},
        {"2024秋冬学期", "", "", "缺少学期信息"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sjddBz);
        const GrsSpider::GradeFiling filing = GrsSpider::graduateGradeFiling(QString::fromUtf8(c.sjddBz));
        EXPECT_EQ(filing.skipped, QString::fromUtf8(c.skipped));
        if (!*c.skipped) {
            EXPECT_EQ(filing.semesterKey, QString::fromUtf8(c.key));
            EXPECT_EQ(filing.classNumber, QString::fromUtf8(c.classNumber));
        }
    }
}

TEST_F(GrsSpiderRules, GraduateGradesGoToTheirSemestersAndStayOutOfTheGradeList)
{
    // Two of the four grades can be filed. One has no class number and one lies in 2035, past the
    // twentieth semester; both are dropped without a failure text for the module.
    sites->grsGrades = GradesTuple{
        nullptr,
        {graduateGrade(QStringLiteral("2024-2025学年秋冬学期 班级编号1234567"), QStringLiteral("数值分析")),
         graduateGrade(QStringLiteral("2024-2025学年秋冬学期 无编号"), QStringLiteral("缺编号")),
         graduateGrade(QStringLiteral("2035-2036学年秋冬学期 班级编号7777777"), QStringLiteral("范围外")),
         graduateGrade(QStringLiteral("2024-2025学年春夏学期 班级编号7654321"), QStringLiteral("学术写作"))}};
    Grade undergraduate;
    // An undergraduate grade carries its semester in the parentheses of its id, so this one lands
    // in 2023-2024秋冬.
    undergraduate.id = QStringLiteral("(2023-2024-1)-MATH101-0001-1");
    undergraduate.name = QStringLiteral("高等数学");
    sites->transcripts = {GradesTuple{nullptr, {undergraduate}}};

    const RefreshResult result = drive(spider->getEverything());
    EXPECT_FALSE(result.item2[5]);
    EXPECT_EQ(names(result.item3), (QStringList{QStringLiteral("2024-2025春夏"), QStringLiteral("2024-2025秋冬"),
                                                QStringLiteral("2023-2024秋冬")}));
    // The index follows from the newest-first order checked just above: 0 is 春夏 and 1 is 秋冬 of
    // 2024-2025.
    ASSERT_EQ(result.item3[1].grades.size(), 1);
    EXPECT_EQ(result.item3[1].grades[0].id, QStringLiteral("1234567"));
    EXPECT_EQ(result.item3[1].grades[0].name, QStringLiteral("数值分析"));
    ASSERT_EQ(result.item3[0].grades.size(), 1);
    EXPECT_EQ(result.item3[0].grades[0].id, QStringLiteral("7654321"));
    // Only the undergraduate grade is in the result's list.
    ASSERT_EQ(result.item4.size(), 1);
    EXPECT_EQ(result.item4[0].name, QStringLiteral("高等数学"));
    // Courses are re-keyed by id.
    EXPECT_TRUE(result.item3[1].courses.contains(QStringLiteral("1234567")));
}

// ---- the timetable chain ----------------------------------------------------------------------

TEST_F(GrsSpiderRules, ACaptchaCancelsEveryLaterSeasonWithoutARequest)
{
    // The first season succeeds and the second meets the captcha, so 26 of the 28 planned seasons
    // must never be requested.
    sites->timetable = [](const QString& xnm, const QString& xqm) {
        if (xnm == QStringLiteral("2020-2021") && xqm == QStringLiteral("1|冬"))
            return TimetableTuple{plain(QStringLiteral("教务网课表接口：需要输入验证码")), {}};
        return TimetableTuple{nullptr, {spiderSession(QStringLiteral("数学"), 2, 3)}};
    };
    const RefreshResult result = drive(spider->getEverything());
    EXPECT_EQ(sites->timetableCalls,
              (QStringList{QStringLiteral("2020-2021 1|秋"), QStringLiteral("2020-2021 1|冬")}));
    // The cancelled seasons add nothing to the text; the module reports the failure that stopped
    // the chain.
    EXPECT_EQ(result.item2[1], QStringLiteral("课表查询出错：教务网课表接口：需要输入验证码"));
    // The first season's sessions are filed, not as graduate courses.
    const QStringList filed = names(result.item3);
    EXPECT_EQ(filed, QStringList{QStringLiteral("2020-2021秋冬")});
}

// ---- texts and the login rule of a refresh ----------------------------------------------------------

TEST_F(GrsSpiderRules, HomeworkFromTheStoredCopyNamesItsLabelTwiceWithRedactedDetails)
{
    Todo todo;
    todo.id = QStringLiteral("1");
    // A failure together with data and the cache status means the live query failed but a stored
    // copy was served. The module then reports a degraded result and still delivers the items. The
    // same entry is listed twice, and both copies are counted.
    sites->todo = TodoTuple{std::make_exception_ptr(ExceptionWithMessage(QStringLiteral("学在岚大：网络错误"),
                                                                         QStringLiteral("Cookie: session=abc123"))),
                            {todo, todo},
                            DataSourceStatus::cache};
    const RefreshResult result = drive(spider->getEverything());
    ASSERT_TRUE(result.item2[6]);
    const QString& text = *result.item2[6];
    EXPECT_TRUE(text.startsWith(kDegradedMarker + QStringLiteral("作业：作业：使用缓存，2 条"))) << text.toStdString();
    // The detail marker has to be present, or the absence of the cookie value below would also
    // hold if the details had simply been left out.
    EXPECT_TRUE(text.contains(kErrorDetailMarker));
    EXPECT_FALSE(text.contains(QStringLiteral("abc123")));
    EXPECT_EQ(result.item7.size(), 2);

    // There is one log line per module, in the same order as the failure texts. The logged message
    // leaves out the degraded marker and the details.
    const auto lines = log.withOperation(QStringLiteral("result"));
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[6].module, QStringLiteral("作业"));
    EXPECT_EQ(lines[6].message, QStringLiteral("作业：作业：使用缓存，2 条"));
    EXPECT_EQ(lines[1].message, QStringLiteral("实时成功"));
    // Seven years with two semesters each give 14 calendar requests.
    EXPECT_EQ(lines[0].message, QStringLiteral("14 个远程成功"));
}

TEST_F(GrsSpiderRules, ARefreshSignsInWhenTheLastFullSuccessIsOlderThanAQuarterHour)
{
    drive(spider->getEverything());
    EXPECT_EQ(sites->ssoCalls, 1);
    const DateTime success = spider->lastFullSuccess;
    EXPECT_EQ(success, clock.current());

    // Ten minutes are within the quarter hour, so the existing session is reused. The login result
    // then has three empty slots instead of the four of a real login.
    clock.advance(10min);
    RefreshResult result = drive(spider->getEverything());
    EXPECT_EQ(sites->ssoCalls, 1);
    EXPECT_EQ(result.item1, LoginResult(3, std::nullopt));

    // Now 30 minutes have passed since the sign-in and 20 since the last refresh, beyond the limit
    // either way, so this refresh signs in again. That login renews the stamp even though the exam
    // query fails.
    clock.advance(20min);
    // A partial success: the last full success stays where it was.
    sites->exams = ExamsTuple{plain(QStringLiteral("教务网考试接口：返回数据格式异常")), {}};
    result = drive(spider->getEverything());
    EXPECT_EQ(sites->ssoCalls, 2);
    EXPECT_EQ(result.item2[2], QStringLiteral("本科生课考试查询出错：教务网考试接口：返回数据格式异常"));
    // The login itself succeeded everywhere.
    EXPECT_EQ(spider->lastFullSuccess, clock.current());
}

TEST_F(GrsSpiderRules, APartialRefreshLeavesTheLastFullSuccess)
{
    // Logging in first keeps the refresh five minutes later from signing in, so a changed stamp
    // could come from nothing but the outcome of the refresh itself.
    drive(spider->login());
    const DateTime success = spider->lastFullSuccess;
    clock.advance(5min);
    sites->grsGrades = GradesTuple{plain(QStringLiteral("研究生院网成绩接口：返回数据格式异常")), {}};
    const RefreshResult result = drive(spider->getEverything());
    EXPECT_EQ(result.item2[5], QStringLiteral("研究生课成绩查询出错：研究生院网成绩接口：返回数据格式异常"));
    EXPECT_EQ(spider->lastFullSuccess, success);
    const auto lines = log.withOperation(QStringLiteral("result"));
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[5].message, QStringLiteral("失败：研究生院网成绩接口：返回数据格式异常"));
}

// Several queries report an expired session in one refresh, and each would want a new sign-on. The
// refused attempt must be shared, since repeating it would send the wrong password once per query.
TEST_F(GrsSpiderRules, ARefusedSignOnIsTriedOncePerRefreshAndFailsTheQueriesThatNeededIt)
{
    drive(spider->login());
    clock.advance(5min);
    // The password was changed elsewhere; every query then meets an expired session.
    sites->ssoFailure = kWrongPassword;
    sites->transcripts = {GradesTuple{expired(QStringLiteral("教务网成绩接口：会话已过期")), {}}};
    sites->exams = ExamsTuple{expired(QStringLiteral("教务网考试接口：会话已过期")), {}};
    sites->grsGrades = GradesTuple{expired(QStringLiteral("研究生院网成绩接口：token 已过期")), {}};
    sites->todo = TodoTuple{expired(QStringLiteral("学在岚大：登录态已失效")), {}, DataSourceStatus::unavailable};
    // The successful login above has already been counted, so the difference is what this refresh
    // adds.
    const int ssoBefore = sites->ssoCalls;
    const RefreshResult result = drive(spider->getEverything());
    EXPECT_EQ(sites->ssoCalls - ssoBefore, 1);
    // The failed re-login passes the query's failure on to its step.
    EXPECT_EQ(result.item2[3], QStringLiteral("本科生课成绩查询出错：pmekGrade 教务网成绩接口：会话已过期"));
    // After a failed re-login the text names the query, here grsGrade, before the original
    // failure. A failure that asks for no re-login, as in the partial refresh above, has no such
    // name.
    EXPECT_EQ(result.item2[5], QStringLiteral("研究生课成绩查询出错：grsGrade 研究生院网成绩接口：token 已过期"));
    EXPECT_EQ(result.item2[6], QStringLiteral("作业查询出错：coursesTodo 学在岚大：登录态已失效"));
}

TEST_F(GrsSpiderRules, ATimedOutQueryIsRepeatedOnceWithTheSameYearAndCode)
{
    // The lambda holds this counter by reference, so raising it later changes the script without
    // installing a new one. The year and code are tested first, so other queries do not use it up.
    // With 1, the first call times out and its repeat succeeds; with 2, both time out.
    int timeOuts = 1;
    sites->grsTimetable = [&timeOuts](int year, int code) {
        if (year == 2026 && code == 14 && timeOuts-- > 0)
            return TimetableTuple{std::make_exception_ptr(TimeoutException(QStringLiteral("请求超时"))), {}};
        return TimetableTuple{};
    };
    const RefreshResult result = drive(spider->getEverything());
    // The count of 2 against 1 for the neighbouring code shows that the repeat covers the
    // timed-out query alone, not the whole year.
    EXPECT_EQ(sites->grsCalls.count(QStringLiteral("kb 2026 14")), 2);
    EXPECT_EQ(sites->grsCalls.count(QStringLiteral("kb 2026 13")), 1);
    EXPECT_FALSE(result.item2[1]);

    // Timed out twice: the module reports the query's own text.
    timeOuts = 2;
    // Clearing the record makes the next count cover the second refresh alone. It must again be 2:
    // a second timeout is final and brings no third attempt.
    sites->grsCalls.clear();
    clock.advance(1h);
    const RefreshResult again = drive(spider->getEverything());
    EXPECT_EQ(sites->grsCalls.count(QStringLiteral("kb 2026 14")), 2);
    ASSERT_TRUE(again.item2[1]);
    EXPECT_TRUE(again.item2[1]->startsWith(QStringLiteral("课表查询出错：TimeoutException"))) << again.item2[1]->toStdString();
}

}  // namespace
