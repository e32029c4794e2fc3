/*
 * Stands in for the university sites behind a spider and runs that spider on a manual clock. A
 * test scripts the public fields of FakeSites, starts a spider task, passes it to drive() and then
 * reads the recorded calls. Site answers go through answerLater() or succeedLater(), which finish
 * on a later turn of the real event loop, while the spider's own waits hang on the manual timers.
 * drive() therefore does two jobs in turn: it processes events for the sites and steps the clock
 * for the waits. The fixture's constructor must install clock and timers before it builds the
 * spider, and the destructor undoes this in reverse.
 */
#pragma once

// Scripted university sites for the tests of the spiders' own rules, and the fixture that
// drives a spider over them on a manual clock.
#include "../common/event_wait.h"
#include "diagnostic_capture.h"

#include "http/http_client.h"
#include "http/kvuServices/calendar_config.h"
#include "http/kvuServices/exceptions.h"
#include "http/ugrs_sites.h"
#include "model/semester.h"
#include "utils/clock.h"

#include <QCoroTimer>
#include <QCoreApplication>
#include <QHash>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace spider_test {

using namespace std::chrono_literals;

using TimetableTuple = Tuple<std::exception_ptr, QList<Session>>;
using ExamsTuple = Tuple<std::exception_ptr, QList<ExamDto>>;
using GradesTuple = Tuple<std::exception_ptr, QList<Grade>>;
using MajorTuple = Tuple<std::exception_ptr, Tuple<QList<double>, QString>>;
using TodoTuple = Tuple3<std::exception_ptr, QList<Todo>, DataSourceStatus>;

// Fake sites answer from the event loop, as real ones do, so concurrent callers overlap.
inline QCoro::Task<> tick()
{
    // A plain QTimer runs on the event loop's real time, so it is not among the manual timers and
    // drive() need not step the clock for a site's answer.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await timer;
}

// Both arguments are taken by value and live in the coroutine's frame, so the answer survives the
// wait even when it came from a local of the caller. A non-null thrown surfaces after the wait, at
// the caller's co_await, and the value is then dropped.
template <class T>
QCoro::Task<T> answerLater(T value, std::exception_ptr thrown = nullptr)
{
    co_await tick();
    if (thrown)
        std::rethrow_exception(thrown);
    co_return value;
}

// The variant of answerLater() for calls without a result; a null thrown means success.
inline QCoro::Task<> succeedLater(std::exception_ptr thrown = nullptr)
{
    co_await tick();
    if (thrown)
        std::rethrow_exception(thrown);
}

inline std::exception_ptr plain(const QString& text)
{
    return std::make_exception_ptr(ExceptionWithMessage(text));
}

inline std::exception_ptr expired(const QString& text)
{
    return std::make_exception_ptr(AuthenticationExpiredException(text));
}

// The session covers two periods, so firstPeriod 3 gives the periods 3 and 4. The flag half sets
// both halves at once: false leaves the session in neither half, not in one of them.
inline Session spiderSession(const QString& name, int day, int firstPeriod, bool confirmed = true, bool half = true)
{
    Session s;
    s.name = name;
    s.teacher = QStringLiteral("教师");
    s.day = day;
    s.time = {firstPeriod, firstPeriod + 1};
    s.confirmed = confirmed;
    s.firstHalf = half;
    s.secondHalf = half;
    s.oddWeek = true;
    s.evenWeek = true;
    return s;
}

// The snapshot is stamped from Clock::now(). FakeSites is built after the fixture has installed
// its manual clock, so the default practice field carries the test's start time rather than the
// real one.
inline PracticeScoreSnapshot livePractice()
{
    PracticeScoreSummary summary;
    summary.source = PracticeSummarySource::networkMyInfo;
    return PracticeScoreSnapshot({}, PracticeDataSource::sztzLive, Clock::now(), true, false, summary, std::nullopt,
                                 std::nullopt);
}

// The const at namespace scope has internal linkage, so the header can be included by several test
// sources without a clash.
const QString kWrongPassword = QStringLiteral("统一身份认证：统一身份认证失败，学号或密码错误，或认证会话已失效；HTTP 200");

// The overrides record a call and pick its answer at once, before the wait. A count therefore
// rises as soon as the spider asks, and changing a field later does not alter an answer already on
// its way.
class FakeSites final : public UgrsSites {
public:
    // Sign-on: a failure text makes every sign-on fail.
    std::optional<QString> ssoFailure;
    int ssoCalls = 0;
    int clearCalls = 0;
    // Addresses for comparing which client was used. Nothing here keeps a client alive, so the
    // pointers must not be followed after the call.
    QList<HttpClient*> ssoClients;
    // Sub-site logins by label: failures of successive logins ("" succeeds); then success.
    QHash<QString, std::deque<std::exception_ptr>> loginScript;
    QHash<QString, int> loginCalls;
    int logouts = 0;

    // Running total that getTimetable() adds to and the spider may read or overwrite through the
    // two accessors below.
    int rows = 0;
    QStringList timetableCalls;  // "2022-2023 1|秋 cache"
    std::function<TimetableTuple(const QString& xnm, const QString& xqm)> timetable = [](const QString&,
                                                                                         const QString&) {
        return TimetableTuple{nullptr, {}};
    };
    ExamsTuple exams{nullptr, {}};
    std::deque<GradesTuple> transcripts;  // one per call; the last repeats
    int transcriptCalls = 0;
    QList<HttpClient*> transcriptClients;
    MajorTuple major{nullptr, {{4.0, 30.0}, QStringLiteral("{\"items\":[]}")}};
    TodoTuple todo{nullptr, {}, DataSourceStatus::live};
    bool etaIn = false;
    // Sessions by the key passed to getEtaTimetable(); a key that is not present yields an empty
    // list without an error.
    QHash<QString, QList<Session>> eta;
    QStringList etaCalls;
    QStringList grsCalls;  // "kb 2024 13", "ks 2024 12", "cj"
    std::function<TimetableTuple(int year, int code)> grsTimetable = [](int, int) { return TimetableTuple{}; };
    std::function<ExamsTuple(int year, int code)> grsExams = [](int, int) { return ExamsTuple{}; };
    GradesTuple grsGrades{nullptr, {}};
    QStringList calendarCalls;
    DataSourceStatus calendarStatus = DataSourceStatus::live;
    // Travels inside the answer's tuple next to a default configuration; it is not thrown.
    std::exception_ptr calendarFailure;
    PracticeScoreSnapshot practice = livePractice();

    void setDb(DatabaseHelper*) override {}
    QCoro::Task<HttpCookie> getSsoCookie(HttpClient& client, QString, QString) override
    {
        ++ssoCalls;
        ssoClients.append(&client);
        HttpCookie cookie;
        cookie.name = QStringLiteral("iPlanetDirectoryPro");
        // The number tells sign-ons apart, and failed ones use one up too: after a single failure
        // the next cookie is C2.
        cookie.value = QStringLiteral("C") + QString::number(ssoCalls);
        // ssoFailure is read on each call and not consumed, unlike the login script, so sign-ons
        // go on failing until the test clears it.
        return answerLater(cookie, ssoFailure ? plain(*ssoFailure) : nullptr);
    }
    QCoro::Task<> clearCachedSsoCookie(QString) override
    {
        ++clearCalls;
        return succeedLater();
    }
    // Serves the five site logins below, each with its own queue. With a script of a failure
    // followed by a null pointer, the first login throws, the second succeeds from the script and
    // the third succeeds because the queue is empty.
    QCoro::Task<> login(const QString& label)
    {
        ++loginCalls[label];
        std::exception_ptr failure;
        auto& queue = loginScript[label];
        if (!queue.empty()) {
            failure = queue.front();
            queue.pop_front();
        }
        return succeedLater(failure);
    }
    QCoro::Task<> loginCourses(HttpClient&, HttpCookie) override { return login(QStringLiteral("学在岚大")); }
    QCoro::Task<> loginPmek(HttpClient&, HttpCookie) override { return login(QStringLiteral("教务网")); }
    QCoro::Task<> loginSztz(HttpClient&, HttpCookie) override { return login(QStringLiteral("素质拓展平台")); }
    QCoro::Task<> loginGrsNew(HttpClient&, HttpCookie) override { return login(QStringLiteral("研究生院网")); }
    QCoro::Task<> loginEta(HttpClient&, HttpCookie) override { return login(QStringLiteral("智慧研工")); }
    void logoutSites() override { ++logouts; }

    int rawTimetableRows() const override { return rows; }
    void setRawTimetableRows(int r) override { rows = r; }
    QCoro::Task<TimetableTuple> getTimetable(HttpClient&, QString xnm, QString xqm, bool preferCache) override
    {
        timetableCalls.append(xnm + u' ' + xqm + (preferCache ? QStringLiteral(" cache") : QString()));
        TimetableTuple result = timetable(xnm, xqm);
        // Counted before the answer is delivered, so overlapping calls add up: answers of 3 and 5
        // sessions raise the total by 8.
        rows += static_cast<int>(result.item2.size());
        return answerLater(result);
    }
    QCoro::Task<ExamsTuple> getExamsDto(HttpClient&) override { return answerLater(exams); }
    QCoro::Task<GradesTuple> getTranscript(HttpClient& client) override
    {
        ++transcriptCalls;
        transcriptClients.append(&client);
        GradesTuple next = transcripts.empty() ? GradesTuple{nullptr, {}} : transcripts.front();
        // Keeping the last entry makes it repeat: a script of A and B answers A, B, B. An empty
        // script answers with no grades and no error.
        if (transcripts.size() > 1)
            transcripts.pop_front();
        return answerLater(next);
    }
    QCoro::Task<MajorTuple> getMajorGrade(HttpClient&) override { return answerLater(major); }
    QCoro::Task<TodoTuple> getTodo(HttpClient&) override { return answerLater(todo); }
    bool etaLoggedIn() const override { return etaIn; }
    QCoro::Task<TimetableTuple> getEtaTimetable(HttpClient&, QString key) override
    {
        etaCalls.append(key);
        return answerLater(TimetableTuple{nullptr, eta.value(key)});
    }
    QCoro::Task<TimetableTuple> getGrsTimetable(HttpClient&, int year, int code) override
    {
        grsCalls.append(QStringLiteral("kb %1 %2").arg(year).arg(code));
        return answerLater(grsTimetable(year, code));
    }
    QCoro::Task<ExamsTuple> getGrsExamsDto(HttpClient&, int year, int code) override
    {
        grsCalls.append(QStringLiteral("ks %1 %2").arg(year).arg(code));
        return answerLater(grsExams(year, code));
    }
    QCoro::Task<GradesTuple> getGrsGrade(HttpClient&) override
    {
        grsCalls.append(QStringLiteral("cj"));
        return answerLater(grsGrades);
    }
    QCoro::Task<Tuple3<std::exception_ptr, QString, DataSourceStatus>> getCalendarConfig(HttpClient&,
                                                                                         QString key) override
    {
        calendarCalls.append(key);
        return answerLater(Tuple3<std::exception_ptr, QString, DataSourceStatus>{
            calendarFailure, buildSafeDefaultCalendarConfig(key), calendarStatus});
    }
    QCoro::Task<PracticeScoreSnapshot> getPracticeScoreData(HttpClient&, Reauthenticate) override
    {
        return answerLater(practice);
    }
};

// An exam of the academic system in the term "2024-2025-1" (its id carries the term).
inline ExamDto examIn(const QString& term, const QString& name)
{
    ExamDto dto;
    // For the term 2024-2025-1 and the name A this gives (2024-2025-1)-CS10A-0001-1.
    dto.id = QStringLiteral("(") + term + QStringLiteral(")-CS10") + name + QStringLiteral("-0001-1");
    dto.name = name;
    return dto;
}

// A spider of type S over fake sites, on a manual clock whose timers the test steps.
template <class S>
class SpiderRulesTest : public ::testing::Test {
protected:
    SpiderRulesTest(const DateTime& now, const QString& username) : timers(clock)
    {
        clock.set(now);
        Clock::install(&clock);
        TimerSource::install(&timers);
        auto owned = std::make_unique<FakeSites>();
        // Kept for scripting while the spider owns the object, so it is valid just as long as the
        // spider lives.
        sites = owned.get();
        spider = std::make_unique<S>(username, QStringLiteral("secret"), std::move(owned));
    }
    ~SpiderRulesTest() override
    {
        // The spider goes first, while clock and timers are still installed, and objects it left
        // to deleteLater() are destroyed next. Only then are the installed pointers cleared,
        // because the members they point to are about to die.
        spider.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TimerSource::install(nullptr);
        Clock::install(nullptr);
    }

    // Runs the task to its end: the event loop serves the fake sites, and the manual timers
    // (the spider's waits) are stepped whenever nothing else is left to do.
    template <class T>
    T drive(QCoro::Task<T> task)
    {
        bool done = false;
        std::exception_ptr error;
        std::optional<T> result;
        // The wrapper writes to the three locals above by reference, so this frame must outlast
        // it; the loop guarantees that by leaving only once done is set.
        auto running = wrap(std::move(task), done, error, result);
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (done)
                break;
            // Time moves in steps of 100 ms, with events processed between them, so a wait of 250
            // ms needs three steps. With no manual timer pending, the loop waits in real time for
            // the sites.
            if (timers.pendingCount() > 0)
                timers.advance(100ms);
            else
                handleEventsOrWait(10ms);
        }
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }

    // Catches any exception so that done is set on both paths; an escaping one would leave drive()
    // looping.
    template <class T>
    static QCoro::Task<void> wrap(QCoro::Task<T> task, bool& done, std::exception_ptr& error,
                                  std::optional<T>& result)
    {
        try {
            result = co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    }

    std::chrono::milliseconds waited(const DateTime& since) const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock.current() - since);
    }

    // Declared before timers, whose constructor takes it.
    ManualClock clock;
    ManualTimerSource timers;
    FakeSites* sites = nullptr;
    std::unique_ptr<S> spider;
    DiagnosticCapture log;
};

}  // namespace spider_test
