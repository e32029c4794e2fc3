// A whole background refresh of the student record over HTTPS, against the scripted local
// server: every diagnostic line the run writes, from the sign-on redirect to the module results,
// carries the run's refresh id and origin, so the report read back from the log holds all of it.
//
// The provider here is written the way the university providers are: plain co_awaits on the
// shared HTTP client and the response readers, with no context handling of its own. Every line
// written after a network wait then depends on the client and the readers resuming under the run
// they were started in.

#include "scholar_test_support.h"
#include "spider_server_support.h"

#include "common/test_support.h"

#include "http/http_client.h"
#include "http/kvuServices/response_utils.h"
#include "http/spider_factory.h"
#include "model/scholar.h"
#include "services/diagnostic_log_entry.h"
#include "services/diagnostic_log_service.h"
#include "services/diagnostic_report_parser.h"
#include "test_server.h"

#include <QCoroTask>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using spider_server::kCas;
using spider_server::kJw;

// Signs on through a redirect of the sign-on host, then fetches the timetable (redirected once
// inside the academic system) and the grades.
class HttpsSpider final : public Spider {
public:
    HttpsSpider()
    {
        m_cas.setLogModule(QStringLiteral("统一身份认证"));
        m_timetable.setLogModule(QStringLiteral("课表"));
        m_grades.setLogModule(QStringLiteral("成绩"));
    }

    void setDb(DatabaseHelper*) override {}
    QStringList fetchLabels() const override { return m_labels; }
    void logout() override {}

    QCoro::Task<LoginResult> login() override
    {
        const QUrl start(QStringLiteral("https://cas.kvu.test/cas/login?service=https%3A%2F%2Fjw.kvu.test%2Fsso"));
        QCoro::Task<HttpResponse> first = m_cas.send(HttpRequest::get(start));
        HttpResponse redirected = co_await std::move(first);
        const QUrl callback(redirected.header("location").value_or(QString()));
        redirected.discard();

        QCoro::Task<HttpResponse> second = m_cas.send(HttpRequest::get(callback));
        HttpResponse landed = co_await std::move(second);
        const QString label = QStringLiteral("统一身份认证");
        QCoro::Task<QString> read = readResponseText(landed, label, callback);
        co_await std::move(read);
        co_return LoginResult{std::nullopt, std::nullopt};
    }

    QCoro::Task<RefreshResult> getEverything(ProgressCallback) override
    {
        // Both modules run at once, as the providers run theirs.
        QCoro::Task<void> timetable = fetchTimetable();
        QCoro::Task<void> grades = fetchGrades();
        co_await std::move(timetable);
        co_await std::move(grades);

        RefreshResult result;
        result.item1 = {std::nullopt, std::nullopt};
        result.item2 = QList<FailureText>(m_labels.size(), std::nullopt);
        co_return result;
    }

private:
    QCoro::Task<void> fetchTimetable()
    {
        const QString label = QStringLiteral("课表");
        const QUrl entry(QStringLiteral("https://jw.kvu.test/kb"));
        QCoro::Task<HttpResponse> first = m_timetable.send(HttpRequest::get(entry));
        HttpResponse redirected = co_await std::move(first);
        const QUrl list = entry.resolved(QUrl(redirected.header("location").value_or(QString())));
        redirected.discard();

        QCoro::Task<HttpResponse> second = m_timetable.send(HttpRequest::get(list));
        HttpResponse response = co_await std::move(second);
        QCoro::Task<QString> read = readResponseText(response, label, list);
        co_await std::move(read);
        DiagnosticLogService::instance().setModuleResult(label, QStringLiteral("实时成功"));
    }

    QCoro::Task<void> fetchGrades()
    {
        const QString label = QStringLiteral("成绩");
        const QUrl url(QStringLiteral("https://jw.kvu.test/cj"));
        QCoro::Task<HttpResponse> send = m_grades.send(HttpRequest::get(url));
        HttpResponse response = co_await std::move(send);
        QCoro::Task<QString> read = readResponseText(response, label, url);
        co_await std::move(read);
        DiagnosticLogService::instance().setModuleResult(label, QStringLiteral("实时成功"));
    }

    QStringList m_labels{QStringLiteral("校历"), QStringLiteral("课表"), QStringLiteral("考试"), QStringLiteral("成绩"),
                         QStringLiteral("主修"), QStringLiteral("作业"), QStringLiteral("实践")};
    HttpClient m_cas;
    HttpClient m_timetable;
    HttpClient m_grades;
};

std::vector<DiagnosticLogEntry> entriesOf(const QString& text)
{
    std::vector<DiagnosticLogEntry> out;
    for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts)) {
        if (auto entry = DiagnosticLogEntry::tryParse(line)) {
            out.push_back(std::move(*entry));
        }
    }
    return out;
}

class ScholarRefreshContext : public ::testing::Test {
protected:
    ScholarRefreshContext()
        : m_log(m_dir.file(QStringLiteral("log"))), m_locks(m_dir.file(QStringLiteral("locks"))),
          m_db(m_dir.file(QStringLiteral("boxes")))
    {
        SpiderFactory::install([](const QString&, const QString&, bool) { return std::make_shared<HttpsSpider>(); });
    }
    ~ScholarRefreshContext() override { SpiderFactory::install({}); }

    ScratchDir m_dir;
    TestLog m_log;
    TestLocks m_locks;
    TestDatabase m_db;
    TestServer m_server{{kCas, kJw}};
};

}  // namespace

TEST_F(ScholarRefreshContext, EveryLineOfABackgroundRefreshOverHttpsCarriesItsRun)
{
    ASSERT_TRUE(m_server.start());
    m_server.mapHostsIntoClients();
    m_server.enqueue(kCas, "GET", QStringLiteral("/cas/login"),
                     ScriptedReply::redirect("https://jw.kvu.test/sso/callback?ticket=ST-31-login"));
    m_server.enqueue(kJw, "GET", QStringLiteral("/sso/callback"), ScriptedReply::json(R"({"ok":true})"));
    m_server.enqueue(kJw, "GET", QStringLiteral("/kb"), ScriptedReply::redirect("/kb/list"));
    ScriptedReply timetable = ScriptedReply::json(R"({"kbList":[]})");
    timetable.delay = 80ms;  // the timetable list is slow: the redirect opens the module well before it ends
    m_server.enqueue(kJw, "GET", QStringLiteral("/kb/list"), timetable);
    m_server.enqueue(kJw, "GET", QStringLiteral("/cj"), ScriptedReply::json(R"({"items":[]})"));

    Scholar scholar;
    scholar.db = &m_db.helper();
    scholar.username = QStringLiteral("3200000001");
    scholar.password = QStringLiteral("secret");
    const QList<FailureText> result = await(scholar.refresh(RefreshOrigin::background));
    EXPECT_EQ(result, QList<FailureText>(7, std::nullopt));
    EXPECT_EQ(m_server.pendingReplies(), 0) << m_server.logText().toStdString();

    DiagnosticLogService::instance().flush();
    const QString text = DiagnosticLogService::instance().currentText();
    const std::vector<DiagnosticLogEntry> entries = entriesOf(text);
    ASSERT_FALSE(entries.empty());

    // One run: every line carries its id and its origin.
    ASSERT_EQ(entries.front().operation(), QStringLiteral("start"));
    const QString runId = entries.front().refreshId();
    ASSERT_NE(runId, QStringLiteral("-"));
    int redirects = 0;
    int responses = 0;
    for (const DiagnosticLogEntry& e : entries) {
        const std::string what = (e.module() + u' ' + e.operation()).toStdString();
        EXPECT_EQ(e.refreshId(), runId) << what;
        EXPECT_EQ(e.source(), QStringLiteral("background")) << what;
        redirects += e.operation() == QLatin1String("redirect") ? 1 : 0;
        responses += e.operation() == QLatin1String("httpResponse") ? 1 : 0;
    }
    EXPECT_EQ(redirects, 2) << text.toStdString();
    EXPECT_EQ(responses, 3) << text.toStdString();

    // The report read back from the buffer file is that run, and its timetable module opens with
    // the redirect: the module's time runs from the redirect to its result.
    QCoro::Task<QString> recent = DiagnosticLogService::instance().recentText();
    const DiagnosticReportBundle bundle = DiagnosticReportParser::parse(await(std::move(recent)));
    ASSERT_EQ(bundle.reports.size(), 1u);
    const DiagnosticRefreshReport& report = bundle.reports.front();
    EXPECT_EQ(report.refreshId, runId);
    EXPECT_EQ(report.source, QStringLiteral("background"));
    EXPECT_EQ(report.severity, DiagnosticReportSeverity::success);
    const auto timetableReport = std::find_if(report.modules.begin(), report.modules.end(),
                                              [](const DiagnosticModuleReport& m) { return m.module == QStringLiteral("课表"); });
    ASSERT_NE(timetableReport, report.modules.end());
    EXPECT_EQ(timetableReport->state, DiagnosticModuleState::liveSuccess);
    ASSERT_TRUE(timetableReport->durationMs.has_value());
    EXPECT_TRUE(timetableReport->approximate);
    EXPECT_GE(*timetableReport->durationMs, 80);
}
