// The academic home controller against a stepped clock and timer source: the status feed of
// fetchData (its silent first tick, the generic rotation, the pending modules, the queue of module
// messages, overlapping calls), the homework lists and the semester choice.

#include "page/scholar/scholar_controller.h"

#include "model/option.h"
#include "model/scholar.h"
#include "utils/clock.h"
#include "utils/holder.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

ModuleFetchStatus status(const QString& label, FetchModuleState state)
{
    return ModuleFetchStatus{label, state};
}

// A refresh that reports its scripted statuses at their moments after its start and ends after
// `length` (or throws then).
class ScriptedController : public ScholarController {
public:
    using ScholarController::ScholarController;

    struct Report {
        std::chrono::milliseconds at;
        QList<ModuleFetchStatus> statuses;
    };
    std::chrono::milliseconds length{1000ms};
    QList<Report> reports;
    bool throws = false;
    int refreshes = 0;

protected:
    QCoro::Task<QList<FailureText>> refreshStudent(
        std::function<void()> onPartialUpdate, std::function<void(const QList<ModuleFetchStatus>&)> onFetchStatus) override
    {
        ++refreshes;
        const auto run = length;
        const QList<Report> script = reports;
        const bool fail = throws;
        std::chrono::milliseconds elapsed{0};
        for (const Report& report : script) {
            co_await delay(report.at - elapsed);
            elapsed = report.at;
            onFetchStatus(report.statuses);
            onPartialUpdate();
        }
        co_await delay(run - elapsed);
        if (fail) {
            throw std::runtime_error("scripted refresh failure");
        }
        co_return QList<FailureText>{std::nullopt};
    }
};

// Runs fetchData without anyone waiting: the stepped timers resume it.
QCoro::Task<void> fetch(ScholarController& controller, bool* threw)
{
    try {
        co_await controller.fetchData();
    } catch (const std::exception&) {
        *threw = true;
    }
}

class ScholarControllerTest : public ::testing::Test {
protected:
    ScholarControllerTest() : clock(DateTime::local(2025, 3, 10, 9, 0)), timers(clock)
    {
        Clock::install(&clock);
        TimerSource::install(&timers);
        controller = std::make_unique<ScriptedController>(scholar, option);
        QObject::connect(controller.get(), &ScholarController::statusTextChanged,
                         [this] { shown.append(controller->statusText().value_or(QStringLiteral("<hidden>"))); });
    }
    ~ScholarControllerTest() override
    {
        controller.reset();
        TimerSource::install(nullptr);
        Clock::install(nullptr);
    }

    // Moves time on by `steps` ticks of the feed and gives the text after each.
    QStringList ticks(int steps)
    {
        QStringList texts;
        for (int i = 0; i < steps; ++i) {
            timers.advance(2500ms);
            texts << controller->statusText().value_or(QStringLiteral("<hidden>"));
        }
        return texts;
    }

    ManualClock clock;
    ManualTimerSource timers;
    Holder<Scholar> scholar;
    Option option;
    std::unique_ptr<ScriptedController> controller;
    QStringList shown;
    bool threw = false;
};

const QString kPending = QStringLiteral("pending");

}  // namespace

TEST_F(ScholarControllerTest, RefreshEndingBeforeFiveSecondsShowsNoText)
{
    for (const auto length : {2000ms, 4900ms}) {
        shown.clear();
        controller->length = length;
        QCoro::Task<void> run = fetch(*controller, &threw);
        EXPECT_TRUE(controller->statusFeedRunning());
        timers.advance(6000ms);
        EXPECT_TRUE(run.isReady());
        EXPECT_FALSE(controller->statusFeedRunning());
        EXPECT_FALSE(controller->statusText().has_value());
        EXPECT_TRUE(shown.isEmpty()) << shown.join(u'|').toStdString();
    }
}

TEST_F(ScholarControllerTest, GenericTextsRotateWhileNothingIsReported)
{
    controller->length = 60s;
    QCoro::Task<void> run = fetch(*controller, &threw);
    EXPECT_EQ(ticks(5), (QStringList{QStringLiteral("<hidden>"), QStringLiteral("正在同步教务数据..."),
                                     QStringLiteral("正在等待服务器响应..."), QStringLiteral("仍在努力获取中..."),
                                     QStringLiteral("正在同步教务数据...")}));
    timers.advance(60s);
    EXPECT_TRUE(run.isReady());
    EXPECT_FALSE(controller->statusText().has_value());
}

// The rotation counter goes on from the generic texts: after one generic text the three pending
// modules are shown from the second on (rotation 1), then in list order.
TEST_F(ScholarControllerTest, PendingModulesCycleInListOrderContinuingTheRotation)
{
    controller->length = 60s;
    controller->reports = {{5100ms,
                            {status(QStringLiteral("课表"), FetchModuleState::pending),
                             status(QStringLiteral("成绩"), FetchModuleState::pending),
                             status(QStringLiteral("新模块"), FetchModuleState::pending),
                             status(QStringLiteral("校历"), FetchModuleState::success)}}};
    QCoro::Task<void> run = fetch(*controller, &threw);
    EXPECT_EQ(ticks(6), (QStringList{QStringLiteral("<hidden>"), QStringLiteral("正在同步教务数据..."),
                                     QStringLiteral("正在等待成绩数据..."), QStringLiteral("正在获取新模块..."),
                                     QStringLiteral("正在获取课表..."), QStringLiteral("正在等待成绩数据...")}));
    timers.advance(60s);
}

TEST_F(ScholarControllerTest, ModulesFinishingBetweenTwoTicksQueueTheirMessagesFirst)
{
    const QList<ModuleFetchStatus> start{status(QStringLiteral("课表"), FetchModuleState::pending),
                                         status(QStringLiteral("成绩"), FetchModuleState::pending),
                                         status(QStringLiteral("实验"), FetchModuleState::pending)};
    controller->length = 60s;
    controller->reports = {
        {100ms, start},
        // Before the second tick: no message.
        {3000ms,
         {status(QStringLiteral("课表"), FetchModuleState::pending), status(QStringLiteral("成绩"), FetchModuleState::pending),
          status(QStringLiteral("实验"), FetchModuleState::success)}},
        {5200ms,
         {status(QStringLiteral("课表"), FetchModuleState::success), status(QStringLiteral("成绩"), FetchModuleState::pending),
          status(QStringLiteral("实验"), FetchModuleState::success)}},
        {6000ms,
         {status(QStringLiteral("课表"), FetchModuleState::success), status(QStringLiteral("成绩"), FetchModuleState::failed),
          status(QStringLiteral("实验"), FetchModuleState::success)}},
    };
    QCoro::Task<void> run = fetch(*controller, &threw);
    EXPECT_EQ(ticks(5), (QStringList{QStringLiteral("<hidden>"), QStringLiteral("正在获取课表..."),
                                     QStringLiteral("成功获取课表"), QStringLiteral("成绩获取失败"),
                                     QStringLiteral("正在完成刷新...")}));
    timers.advance(60s);
    EXPECT_TRUE(run.isReady());
    EXPECT_FALSE(controller->statusText().has_value());
}

TEST_F(ScholarControllerTest, OverlappingFetchesShareOneFeedThatStopsWithTheLast)
{
    controller->length = 8s;
    QCoro::Task<void> first = fetch(*controller, &threw);
    timers.advance(3000ms);
    controller->length = 10s;
    QCoro::Task<void> second = fetch(*controller, &threw);
    EXPECT_EQ(controller->activeFetches(), 2);
    EXPECT_EQ(controller->refreshes, 2);
    // The second call did not restart the feed: its third tick (7.5 s) shows a text.
    timers.advance(4500ms);
    EXPECT_EQ(controller->statusText(), QStringLiteral("正在等待服务器响应..."));
    timers.advance(1000ms);  // the first ends at 8 s
    EXPECT_TRUE(first.isReady());
    EXPECT_TRUE(controller->statusFeedRunning());
    EXPECT_TRUE(controller->statusText().has_value());
    timers.advance(5000ms);  // the second ends at 13 s
    EXPECT_TRUE(second.isReady());
    EXPECT_FALSE(controller->statusFeedRunning());
    EXPECT_FALSE(controller->statusText().has_value());
    EXPECT_EQ(controller->activeFetches(), 0);
}

// A failing refresh reaches the caller after the count is back at zero and the feed stopped;
// a status reported after that is ignored.
TEST_F(ScholarControllerTest, FailedFetchBalancesTheFeedBeforeThePassOn)
{
    controller->length = 6s;
    controller->throws = true;
    QCoro::Task<void> run = fetch(*controller, &threw);
    timers.advance(6s);
    EXPECT_TRUE(threw);
    EXPECT_EQ(controller->activeFetches(), 0);
    EXPECT_FALSE(controller->statusFeedRunning());
    controller->_onFetchStatus({status(QStringLiteral("课表"), FetchModuleState::pending)});
    timers.advance(5s);
    EXPECT_FALSE(controller->statusText().has_value());
}

TEST_F(ScholarControllerTest, HomeworkListsAndOrder)
{
    Scholar& s = scholar.value();
    Semester semester(QStringLiteral("2024-2025春夏"));
    auto course = std::make_shared<Course>();
    course->name = QStringLiteral("数据结构");
    semester.courses.insert(QStringLiteral("k1"), course);
    s.semesters = {semester};
    const DateTime now = clock.current();
    auto item = [&](const QString& id, const QString& courseName, std::optional<DateTime> end) {
        Todo t;
        t.id = id;
        t.courseName = courseName;
        t.endTime = end;
        return t;
    };
    s.todos = {item(QStringLiteral("open"), QStringLiteral("数据结构"), std::nullopt),
               item(QStringLiteral("week"), QStringLiteral("数据结构"), now + std::chrono::hours(24 * 3)),
               item(QStringLiteral("overdue"), QStringLiteral("数据结构"), now - std::chrono::hours(1)),
               item(QStringLiteral("day"), QStringLiteral("数据结构"), now + std::chrono::hours(5)),
               item(QStringLiteral("other"), QStringLiteral("线性代数"), now + std::chrono::hours(2)),
               item(QStringLiteral("later"), QStringLiteral("数据结构"), now + std::chrono::hours(24 * 10))};
    scholar.refresh();

    auto ids = [](const QList<Todo>& list) {
        QStringList out;
        for (const Todo& t : list) {
            out << t.id;
        }
        return out;
    };
    // Sorted in place in the shared record.
    EXPECT_EQ(ids(controller->todos()), (QStringList{QStringLiteral("overdue"), QStringLiteral("other"),
                                                     QStringLiteral("day"), QStringLiteral("week"),
                                                     QStringLiteral("later"), QStringLiteral("open")}));
    EXPECT_EQ(ids(s.todos), ids(controller->todos()));
    EXPECT_EQ(ids(controller->currentSemesterPendingTodos()),
              (QStringList{QStringLiteral("day"), QStringLiteral("week"), QStringLiteral("later"), QStringLiteral("open")}));
    EXPECT_EQ(ids(controller->todosInOneDay()), QStringList{QStringLiteral("day")});
    EXPECT_EQ(ids(controller->todosInOneWeek()), (QStringList{QStringLiteral("day"), QStringLiteral("week")}));

    // A change of the record is sorted again on the next read, not before.
    s.todos.prepend(item(QStringLiteral("soon"), QStringLiteral("数据结构"), now + std::chrono::minutes(1)));
    s.todos.append(item(QStringLiteral("first"), QStringLiteral("数据结构"), now - std::chrono::hours(48)));
    EXPECT_EQ(controller->todos().first().id, QStringLiteral("soon"));
    scholar.refresh();
    EXPECT_EQ(controller->todos().first().id, QStringLiteral("first"));
    EXPECT_EQ(controller->todos().at(2).id, QStringLiteral("soon"));
}

TEST_F(ScholarControllerTest, SemesterChoiceGpaAndDurations)
{
    Scholar& s = scholar.value();
    s.semesters = {Semester(QStringLiteral("2025-2026秋冬")), Semester(QStringLiteral("2024-2025春夏"))};
    s.gpa = {4.0, 3.9, 3.8, 88.0};
    s.aboardGpa = {4.5, 4.1, 4.0, 90.0};
    s.lastUpdateTimeGrade = clock.current() - std::chrono::minutes(4);
    controller->onReady();
    // The current semester is the newest one here (nothing has classes), so index 0.
    EXPECT_EQ(controller->selectedSemesterIndex(), s.thisSemesterIndex());
    EXPECT_EQ(controller->selectedSemester().name, s.thisSemester().name);
    EXPECT_EQ(controller->durationToLastUpdateGrade(), std::chrono::microseconds(std::chrono::minutes(4)));
    timers.advance(3s);
    EXPECT_EQ(controller->durationToLastUpdateGrade(), std::chrono::microseconds(std::chrono::minutes(4) + 3s));
    EXPECT_GT(controller->durationToLastUpdateCourse(), std::chrono::hours(24 * 365 * 20));

    controller->setSelectedSemesterIndex(1);
    EXPECT_EQ(controller->selectedSemester().name, QStringLiteral("2024-2025春夏"));
    s.semesters.clear();
    EXPECT_EQ(controller->selectedSemester().name, QStringLiteral("未刷新"));

    EXPECT_EQ(controller->gpa(), s.aboardGpa);
    option.gpaStrategy.set(GpaStrategy::first);
    EXPECT_EQ(controller->gpa(), s.gpa);

    controller->onClose();
    const auto frozen = controller->durationToLastUpdateGrade();
    timers.advance(5s);
    EXPECT_EQ(controller->durationToLastUpdateGrade(), frozen);
}
