/*
 * Runs one refresh for a graduate account. getEverything signs in when due, builds the semesters,
 * starts the calendar, timetable and exam steps, wraps them with the grade and homework steps into
 * seven module tasks and waits for all of them. The steps share one RefreshRun: they write records
 * into its semesters and answer with a failure text or none. The semesters and the year list must
 * therefore exist before the first step starts. finishTexts words the module texts and records
 * each outcome.
 */
#include "http/grs_spider.h"

#include "http/http_client.h"
#include "http/kvuServices/calendar_config.h"
#include "http/kvuServices/exceptions.h"
#include "http/spider_refresh.h"
#include "http/spider_steps.h"
#include "http/timetable_fetch_policy.h"
#include "http/ugrs_sites.h"
#include "model/semester.h"
#include "services/refresh_diagnostic_context.h"
#include "utils/clock.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

using TimetableTuple = Tuple<std::exception_ptr, QList<Session>>;
using ExamsTuple = Tuple<std::exception_ptr, QList<ExamDto>>;
using GradesTuple = Tuple<std::exception_ptr, QList<Grade>>;
using TodoTuple = Tuple3<std::exception_ptr, QList<Todo>, DataSourceStatus>;

}  // namespace

// Shared by the coroutines of one refresh, each holding it through a shared_ptr, so it lives until
// the last of them ends.
struct GrsSpider::RefreshRun : SpiderRefresh {
    QList<int> years;
    std::vector<QCoro::Task<FailureText>> graduateExamList;
};

// ---- construction and login -------------------------------------------------------------------

const QStringList& GrsSpider::extraRetryPhrases()
{
    static const QStringList phrases{QStringLiteral("iplanetdirectorypro无效"), QStringLiteral("会话已过期"),
                                     QStringLiteral("登录态已失效"), QStringLiteral("token 已过期")};
    return phrases;
}

GrsSpider::GrsSpider(QString username, QString password)
    : GrsSpider(username, std::move(password), std::make_unique<KvuUgrsSites>(username))
{
}

GrsSpider::GrsSpider(QString username, QString password, std::unique_ptr<UgrsSites> sites)
    : KvuSpider(std::move(username), std::move(password), std::move(sites), RetryWords{extraRetryPhrases(), {}, true},
                QStringLiteral("研究生登录"), QStringLiteral("研究生刷新"))
{
}

GrsSpider::~GrsSpider() = default;

QStringList GrsSpider::fetchLabels() const
{
    // The position of a label is its module index: getEverything numbers its modules by it and
    // finishTexts looks labels up by it, so a change of order here needs the same change there.
    // Indexes 0 to 5 are the required ones for progress, which leaves homework, index 6, free to
    // lag behind.
    return {QStringLiteral("校历"),         timetableFetchLabel(),          QStringLiteral("本科生课考试"),
            QStringLiteral("本科生课成绩"), QStringLiteral("研究生课考试"), QStringLiteral("研究生课成绩"),
            QStringLiteral("作业")};
}

std::vector<QCoro::Task<FailureText>> GrsSpider::subSiteLogins(HttpClient& client, const HttpCookie& cookie)
{
    std::vector<QCoro::Task<FailureText>> logins;
    logins.push_back(captureSiteLogin(sites().loginGrsNew(client, cookie), QStringLiteral("研究生院网")));
    logins.push_back(captureSiteLogin(sites().loginCourses(client, cookie), QStringLiteral("学在岚大")));
    // Few graduates take undergraduate courses: the academic system's refusal is no failure.
    logins.push_back(captureSiteLogin(sites().loginPmek(client, cookie), QStringLiteral("教务网"), true));
    return logins;
}

QString GrsSpider::_describeRefreshFailure(const std::exception_ptr& failure, const QString& what)
{
    return describeRefreshFailure(failure, what);
}

// ---- the year plan and the filing of graduate grades ----------------------------------------------

std::optional<int> GrsSpider::firstYearOf(const QString& username)
{
    // Only the digits 0 to 9 count, since QChar::isDigit would also take digits of other scripts.
    // A name of six or more characters beginning "322" gives 1998 + 22 = 2020.
    const auto isAsciiDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    if (username.size() < 6 || !isAsciiDigit(username[1]) || !isAsciiDigit(username[2]))
        return std::nullopt;
    return 1998 + username.mid(1, 2).toInt();
}

GrsSpider::GradeFiling GrsSpider::graduateGradeFiling(const QString& id)
{
    // Each check that fails sets skipped and returns, so an empty skipped marks a usable filing.
    // For example, "2024-2025学年秋冬学期班级编号1234567" gives the key of year 2024 with "-1" and the class
    // number 1234567.
    GradeFiling filing;
    if (id.size() < 12) {
        filing.skipped = QStringLiteral("缺少学期信息");
        return filing;
    }
    bool isNumber = false;
    const int year = id.left(4).toInt(&isNumber);
    if (!isNumber) {
        filing.skipped = QStringLiteral("学年格式无效");
        return filing;
    }
    const auto holdsAny = [&id](std::initializer_list<const char*> words) {
        return std::any_of(words.begin(), words.end(),
                           [&id](const char* word) { return id.contains(QString::fromUtf8(word)); });
    };
    QString suffix;
    // The two-season words contain a one-season word ("春夏学" holds "夏学"), so either form matches.
    // Spring and summer are tested first, so a text naming both halves goes to "-2".
    if (holdsAny({"春学", "夏学", "春夏学"})) {
        suffix = QStringLiteral("-2");
    } else if (holdsAny({"秋学", "冬学", "秋冬学"})) {
        suffix = QStringLiteral("-1");
    } else {
        filing.skipped = QStringLiteral("缺少学期名称");
        return filing;
    }
    filing.semesterKey = academicYearKey(year) + suffix;
    static const QRegularExpression classNumber(QStringLiteral("班级编号(\\d{7})"));
    const QRegularExpressionMatch match = classNumber.match(id);
    // semesterKey is already set when this check fails, so a caller must look at skipped and not
    // at the key.
    if (!match.hasMatch()) {
        filing.skipped = QStringLiteral("班级编号或学期映射缺失：") + filing.semesterKey;
        return filing;
    }
    filing.classNumber = match.captured(1);
    return filing;
}

// ---- the refresh ------------------------------------------------------------------------------

QCoro::Task<RefreshResult> GrsSpider::getEverything(ProgressCallback onProgress)
{
    auto run = std::make_shared<RefreshRun>();
    const QStringList labels = fetchLabels();

    // The refresh goes on whatever the login gave.
    co_await keepRefreshContext(signInIfDue(run));

    // Checked only after the login, so the login texts still reach the result when the user name
    // holds no year.
    const std::optional<int> firstYear = firstYearOf(username());
    if (!firstYear) {
        RefreshResult result;
        result.item1 = run->loginTexts;
        result.item2 = {QStringLiteral("无法解析学号中的入学年份：") + username()};
        co_return result;
    }

    // Twenty semesters, newest year first.
    for (int year = *firstYear + 9; year >= *firstYear; --year)
        run->addYearSemesters(year);
    // Semesters exist for ten years, but only years begun by today are fetched: entry 2020 with
    // the current academic year starting in 2022 gives 2020, 2021 and 2022, while one starting in
    // 2031 stops at 2029. An entry year still ahead gives no years at all.
    const int lastYear = std::min(academicYearStartFor(Clock::now().date()), *firstYear + 9);
    for (int year = *firstYear; year <= lastYear; ++year)
        run->years.append(year);

    // The progress hook exists before any module can finish.
    if (onProgress)
        run->progress = attachEverythingProgress(labels, run->grades, run->loginTexts, run->majorGrade,
                                                 std::move(onProgress), QList<int>{0, 1, 2, 3, 4, 5}, run->semesters,
                                                 run->specialDates, run->todos);

    // Every year's work starts at once; only the academic system's seasons wait for each other.
    run->timetableList.push_back(timetableChain(run));
    // Three years make 6 calendar steps, 12 graduate timetable steps besides the chain, and 6
    // graduate exam steps.
    for (int year : std::as_const(run->years)) {
        for (const QString& half : {QStringLiteral("-1"), QStringLiteral("-2")}) {
            const QString key = academicYearKey(year) + half;
            run->calendarList.push_back(calendarConfigStep(sites(), currentClient(), key, false, run->calendar,
                                                           run->specialDates, lookupIn(run),
                                                           QStringLiteral("semesterConf(") + key + u')'));
        }
        for (int code : {13, 14, 11, 12})
            run->timetableList.push_back(graduateTimetableStep(
                retry(), run->signOnGate, sites(), year, code, lookupIn(run),
                QStringLiteral("grsNew(") + graduateTimetableSemesterKey(year, code) + QStringLiteral(", ") +
                    QString::number(code) + u')'));
        for (int code : {12, 11})
            run->graduateExamList.push_back(
                graduateExamStep(retry(), run->signOnGate, sites(), year, code, lookupIn(run),
                                 QStringLiteral("grsExam(") + graduateExamSemesterKey(year, code) + u')'));
    }

    // firstTextOf gets the address of a step list, not a copy, so the lists must be full before
    // the modules are built.
    std::vector<QCoro::Task<FailureText>> modules;
    modules.push_back(finishModule(run, 0, calendarModule(run)));
    modules.push_back(finishModule(run, 1, firstTextOf(run, &run->timetableList)));
    modules.push_back(finishModule(run, 2, describedAs(academicExamsModule(run), QStringLiteral("pmekExam"))));
    modules.push_back(finishModule(run, 3, describedAs(academicGradesModule(run), QStringLiteral("pmekGrade"))));
    modules.push_back(finishModule(run, 4, firstTextOf(run, &run->graduateExamList)));
    modules.push_back(finishModule(run, 5, describedAs(graduateGrades(run), QStringLiteral("grsGrade"))));
    modules.push_back(finishModule(run, 6, describedAs(homeworkModule(run), QStringLiteral("coursesTodo"))));

    QCoro::Task<QList<FailureText>> all = textsOf(std::move(modules));
    const QList<FailureText> texts = co_await keepRefreshContext(std::move(all));
    co_return concludeRefresh(*run, texts);
}

// Rewrites the texts in place and records one event per module. A success stays without text and
// only its event tells more: the calendar counts remote answers, homework counts its entries.
void GrsSpider::finishTexts(const SpiderRefresh& run, QList<FailureText>& texts) const
{
    const QStringList labels = fetchLabels();
    for (int i = 0; i < texts.size() && i < labels.size(); ++i) {
        const QString& label = labels[i];
        FailureText& text = texts[i];
        QString outcome;
        if (!text) {
            if (i == 0)
                outcome = QString::number(run.calendar.remote) + QStringLiteral(" 个远程成功");
            else if (i == 6)
                outcome = QStringLiteral("实时成功，") + QString::number(run.todos.size()) + QStringLiteral(" 条");
            else
                outcome = QStringLiteral("实时成功");
        } else if (isDegradedRefreshText(text)) {
            // The sentence and its details are redacted again under the module's label.
            text = degradedRefreshText(label + QStringLiteral("：") + shortErrorText(*text), detailedErrorText(*text));
            outcome = shortErrorText(*text);
        } else {
            // The core is read before the label goes in front, so the recorded outcome leaves the
            // label out; an empty core gets a fixed word so that the event still says something.
            const QString core = shortErrorText(*text);
            text = label + QStringLiteral("查询出错：") + *text;
            outcome = QStringLiteral("失败：") + (core.isEmpty() ? QStringLiteral("未知错误") : core);
        }
        recordSpiderEvent(label, QStringLiteral("result"), outcome);
    }
}

// ---- the academic system's timetable chain ----------------------------------------------------

QCoro::Task<FailureText> GrsSpider::timetableChain(std::shared_ptr<RefreshRun> run)
{
    static const QStringList seasons{QStringLiteral("1|秋"), QStringLiteral("1|冬"), QStringLiteral("2|春"),
                                     QStringLiteral("2|夏")};
    FailureText first;
    // The list is copied when the chain starts, so run->years must be complete by then. Seasons
    // are awaited one at a time, oldest year first, and a failed one does not stop the chain: the
    // first failure text is kept as the result.
    const QList<int> years = run->years;
    for (int year : years) {
        for (const QString& season : seasons) {
            QCoro::Task<FailureText> step = handleTimetable(run, academicYearKey(year), season);
            const FailureText text = co_await keepRefreshContext(std::move(step));
            if (!first && text)
                first = text;
        }
    }
    co_return first;
}

QCoro::Task<FailureText> GrsSpider::handleTimetable(std::shared_ptr<RefreshRun> run, QString yearKey, QString season)
{
    // Once a season has met a captcha, the rest return here without a request. With 3 years there
    // are 12 seasons, so a captcha at the first leaves 11 cancelled; their text does not replace
    // the captcha's, since timetableChain keeps the first.
    if (run->captchaRequired)
        co_return QStringLiteral("已取消");
    QCoro::Task<FailureText> step = describedAs(timetableSeason(run, yearKey, season), timetableFetchLabel());
    const FailureText text = co_await keepRefreshContext(std::move(step));
    co_return text;
}

QCoro::Task<FailureText> GrsSpider::timetableSeason(std::shared_ptr<RefreshRun> run, QString yearKey, QString season)
{
    std::function<QCoro::Task<TimetableTuple>(HttpClient&)> fetch = [this, yearKey, season](HttpClient& client) {
        return sites().getTimetable(client, yearKey, season, false);
    };
    QCoro::Task<TimetableTuple> request = _fetchWithRetry(std::move(fetch), run);
    const TimetableTuple answer = co_await keepRefreshContext(std::move(request));
    const QString key = TimetableFetchPolicy::semesterKeyForSeason(season, yearKey);
    QList<Session> sessions = answer.item2;
    sortSessionsByDayAndPeriod(sessions);
    // Sessions are filed even when the answer also carries an error. A key without a semester in
    // this run drops them.
    if (Semester* semester = run->semesterFor(key))
        for (const Session& session : std::as_const(sessions))
            semester->addSession(makeSession(session), key);
    const FailureText text = failureTextOf(answer.item1);
    // A captcha must be solved by hand: asking again is of no use.
    if (text && text->contains(QStringLiteral("验证码")))
        run->captchaRequired = true;
    co_return text;
}

// ---- exams, grades and homework -------------------------------------------------------------------
// A failure of one of these steps is described by getEverything with the step's name.

QCoro::Task<FailureText> GrsSpider::graduateGrades(std::shared_ptr<RefreshRun> run)
{
    std::function<QCoro::Task<GradesTuple>(HttpClient&)> fetch = [this](HttpClient& client) {
        return sites().getGrsGrade(client);
    };
    QCoro::Task<GradesTuple> request = _fetchWithRetry(std::move(fetch), run);
    const GradesTuple answer = co_await keepRefreshContext(std::move(request));
    // Grades that came along with an error are filed too. A grade whose text cannot be read, or
    // whose semester is not in this run, is passed over without changing the returned text.
    for (const Grade& fetched : answer.item2) {
        const GradeFiling filing = graduateGradeFiling(fetched.id);
        Semester* semester = filing.skipped.isEmpty() ? run->semesterFor(filing.semesterKey) : nullptr;
        if (!semester)
            continue;
        Grade grade = fetched;
        // The term text gives way to the class number only now, after the filing was read from it.
        grade.id = filing.classNumber;
        semester->addGradeWithSemester(grade, filing.semesterKey, true);
    }
    co_return failureTextOf(answer.item1);
}
