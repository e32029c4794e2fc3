#include "scholar_controller.h"

#include "design/modal_request.h"
#include "http/spider.h"
#include "model/option.h"
#include "model/scholar.h"
#include "model/shared_values.h"
#include "services/diagnostic_log_line.h"
#include "utils/clock.h"
#include "utils/date_format.h"
#include "utils/locator.h"
#include "utils/run_detached.h"

#include <QHash>
#include <QJSEngine>
#include <QQmlEngine>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace {

constexpr std::chrono::milliseconds kStatusInterval{2500};
constexpr std::chrono::milliseconds kDurationInterval{1000};

const QStringList& genericTexts()
{
    static const QStringList texts{QStringLiteral("正在同步教务数据..."), QStringLiteral("正在等待服务器响应..."),
                                   QStringLiteral("仍在努力获取中...")};
    return texts;
}

// Keyed by the label the refresh reports. 配置 and 校历 share their waiting and success texts and
// differ in the failure text. A label not in the table is no error: moduleTexts then returns
// nullopt and the status feed builds a text from the label itself.
const QHash<QString, ScholarController::ModuleTexts>& moduleTable()
{
    using T = ScholarController::ModuleTexts;
    static const QHash<QString, T> table{
        {QStringLiteral("校历"), T{QStringLiteral("正在同步校历..."), QStringLiteral("校历已更新"), QStringLiteral("校历获取失败")}},
        {QStringLiteral("课表"), T{QStringLiteral("正在获取课表..."), QStringLiteral("成功获取课表"), QStringLiteral("课表获取失败")}},
        {QStringLiteral("考试"),
         T{QStringLiteral("正在解析考试安排..."), QStringLiteral("成功获取考试安排"), QStringLiteral("考试安排获取失败")}},
        {QStringLiteral("成绩"),
         T{QStringLiteral("正在等待成绩数据..."), QStringLiteral("成功获取考试成绩"), QStringLiteral("成绩获取失败")}},
        {QStringLiteral("主修"),
         T{QStringLiteral("正在核对主修成绩..."), QStringLiteral("主修成绩已更新"), QStringLiteral("主修成绩获取失败")}},
        {QStringLiteral("作业"),
         T{QStringLiteral("正在同步作业列表..."), QStringLiteral("成功获取作业列表"), QStringLiteral("作业获取失败")}},
        {QStringLiteral("实践"),
         T{QStringLiteral("正在统计实践学分..."), QStringLiteral("实践学分已更新"), QStringLiteral("实践学分获取失败")}},
        {QStringLiteral("配置"),
         T{QStringLiteral("正在同步校历..."), QStringLiteral("校历已更新"), QStringLiteral("校历配置获取失败")}},
        {QStringLiteral("本科生课考试"),
         T{QStringLiteral("正在解析本科生考试..."), QStringLiteral("成功获取本科生考试"), QStringLiteral("本科生考试获取失败")}},
        {QStringLiteral("本科生课成绩"),
         T{QStringLiteral("正在等待本科生成绩..."), QStringLiteral("成功获取本科生成绩"), QStringLiteral("本科生成绩获取失败")}},
        {QStringLiteral("研究生课考试"),
         T{QStringLiteral("正在解析研究生考试..."), QStringLiteral("成功获取研究生考试"), QStringLiteral("研究生考试获取失败")}},
        {QStringLiteral("研究生课成绩"),
         T{QStringLiteral("正在等待研究生成绩..."), QStringLiteral("成功获取研究生成绩"), QStringLiteral("研究生成绩获取失败")}},
    };
    return table;
}

double secondsOf(std::chrono::microseconds d)
{
    return std::chrono::duration<double>(d).count();
}

}  // namespace

ScholarController::ScholarController(QObject* parent)
    : ScholarController(Locator::find<ScholarHolder>(SharedTags::scholar), Locator::find<Option>(SharedTags::option),
                        parent)
{
}

ScholarController::ScholarController(Holder<Scholar>& scholar, Option& option, QObject* parent)
    : QObject(parent), m_scholar(&scholar), m_option(&option)
{
    // Bindings read the homework often: sort it once per change of the record, not per read.
    m_scholarChanged = connect(m_scholar.data(), &HolderBase::changed, this, [this] {
        m_todosSorted = false;
        ++m_revision;
        emit scholarChanged();
    });
    connect(&m_option->hideHomeGpa, &HolderBase::changed, this, &ScholarController::hideHomeGpaChanged);
}

ScholarController::~ScholarController()
{
    // Cut here, while the members still exist: the lambda writes to them, and QObject's own
    // disconnecting comes only after they are destroyed.
    disconnect(m_scholarChanged);
}

const Scholar& ScholarController::scholar() const
{
    // Static because a reference is returned; it has to outlive the call.
    static const Scholar nobody;
    return m_scholar ? m_scholar->value() : nobody;
}

QList<Semester> ScholarController::semesters() const
{
    return scholar().semesters;
}

Semester ScholarController::selectedSemester() const
{
    const QList<Semester>& list = scholar().semesters;
    // setSelectedSemesterIndex stores an index unchecked and the list can change under it, so the
    // range is tested on each read: index 5 with 4 semesters falls through to thisSemester().
    if (!list.isEmpty() && m_selectedSemesterIndex >= 0 && m_selectedSemesterIndex < list.size()) {
        return list.at(m_selectedSemesterIndex);
    }
    return scholar().thisSemester();
}

QList<double> ScholarController::gpa() const
{
    return m_option->gpaStrategy.value() == GpaStrategy::first ? scholar().gpa : scholar().aboardGpa;
}

const QList<Todo>& ScholarController::todos()
{
    if (!m_scholar) {
        return scholar().todos;
    }
    // Sorts the shared record's own list without calling refresh() on the holder. The returned
    // reference points into the record; copy the list to keep it across a refresh.
    QList<Todo>& list = m_scholar->value().todos;
    if (!m_todosSorted) {
        std::stable_sort(list.begin(), list.end(), [](const Todo& a, const Todo& b) {
            if (a.endTime && b.endTime) {
                return a.endTime->isBefore(*b.endTime);
            }
            // An item with an end time goes before one without, and two without are equal, as a
            // strict weak ordering needs. Ends of none, 10:00 and 09:00 come out as 09:00, 10:00,
            // none.
            return a.endTime.has_value() && !b.endTime.has_value();
        });
        m_todosSorted = true;
    }
    return list;
}

QList<Todo> ScholarController::currentSemesterPendingTodos()
{
    const Semester current = scholar().thisSemester();
    QSet<QString> courseNames;
    for (const CoursePtr& course : current.courses.values()) {
        if (course) {
            courseNames.insert(course->name);
        }
    }
    const DateTime now = Clock::now();
    QList<Todo> pending;
    for (const Todo& todo : todos()) {
        // Homework is tied to a course by name alone. Of the matching items, only those with an
        // end time before now are dropped.
        if (courseNames.contains(todo.courseName) && (!todo.endTime || !todo.endTime->isBefore(now))) {
            pending.append(todo);
        }
    }
    return pending;
}

QList<Todo> ScholarController::todosInOneDay()
{
    QList<Todo> list = currentSemesterPendingTodos();
    // Filters a copy, so the record keeps its homework. Past-due items and other semesters'
    // courses were already dropped.
    list.removeIf([](const Todo& todo) { return !todo.isInOneDay(); });
    return list;
}

QList<Todo> ScholarController::todosInOneWeek()
{
    QList<Todo> list = currentSemesterPendingTodos();
    list.removeIf([](const Todo& todo) { return !todo.isInOneWeek(); });
    return list;
}

double ScholarController::secondsSinceGradeUpdate() const
{
    return secondsOf(m_durationGrade);
}

double ScholarController::secondsSinceCourseUpdate() const
{
    return secondsOf(m_durationCourse);
}

double ScholarController::secondsSinceHomeworkUpdate() const
{
    return secondsOf(m_durationHomework);
}

bool ScholarController::hideHomeGpa() const
{
    return m_option->hideHomeGpa.value();
}

bool ScholarController::isLoggedIn() const
{
    return scholar().isLoggedIn;
}

bool ScholarController::isGrs() const
{
    return scholar().isGrs();
}

bool ScholarController::isPracticeScoresGet() const
{
    return scholar().isPracticeScoresGet;
}

QStringList ScholarController::semesterNames() const
{
    QStringList names;
    for (const Semester& semester : scholar().semesters) {
        names << semester.name;
    }
    return names;
}

QVariantList ScholarController::gpaFigures() const
{
    QVariantList out;
    for (double value : gpa()) {
        out << value;
    }
    // Guarantees at least four entries: two figures 3.9 and 4.1 become 3.9, 4.1, 0, 0. A longer
    // list is passed on uncut.
    while (out.size() < 4) {
        out << 0.0;
    }
    return out;
}

double ScholarController::credit() const
{
    return scholar().credit;
}

QVariantList ScholarController::majorGpaAndCredit() const
{
    const QList<double>& major = scholar().majorGpaAndCredit;
    return {major.value(0, 0.0), major.value(1, 0.0)};
}

QVariantMap ScholarController::selectedSemesterSummary() const
{
    const Semester semester = selectedSemester();
    return {{QStringLiteral("name"), semester.name},
            {QStringLiteral("courseCount"), int(semester.courses.size())},
            {QStringLiteral("courseCredit"), semester.courseCredit()},
            {QStringLiteral("examCount"), int(semester.exams.size())},
            {QStringLiteral("firstHalfSessions"), semester.firstHalfSessionCount()},
            {QStringLiteral("secondHalfSessions"), semester.secondHalfSessionCount()}};
}

QVariantList ScholarController::todoCards()
{
    QVariantList cards;
    for (const Todo& todo : todos()) {
        cards << QVariantMap{{QStringLiteral("courseName"), todo.courseName},
                             {QStringLiteral("title"), todo.title},
                             {QStringLiteral("endText"),
                              todo.endTime ? toStringHumanReadable(*todo.endTime) : QStringLiteral("无")}};
    }
    return cards;
}

QVariantList ScholarController::todoCounts()
{
    // The first number counts the whole homework list, with past-due items and other semesters;
    // the other two count only pending homework of the current semester.
    return {int(todos().size()), int(todosInOneDay().size()), int(todosInOneWeek().size())};
}

ModalRequest* ScholarController::fetchDataFor(QObject* context)
{
    auto* request = new ModalRequest(this);
    // The request is handed to QML but freed through its own completed signal; CppOwnership keeps
    // the JavaScript collector from deleting it earlier.
    QJSEngine::setObjectOwnership(request, QJSEngine::CppOwnership);
    request->setEngine(context ? qmlEngine(context) : nullptr);
    connect(request, &ModalRequest::completed, request, &QObject::deleteLater);
    QPointer<ScholarController> self(this);
    QPointer<ModalRequest> guard(request);
    runDetached([self, guard]() { return self ? self->fetchAndAnswer(guard) : QCoro::Task<void>(); },
                QStringLiteral("[Miravet]"));
    return request;
}

QCoro::Task<void> ScholarController::fetchAndAnswer(QPointer<ModalRequest> request)
{
    QVariant answer;
    try {
        QCoro::Task<QList<FailureText>> fetch = fetchData();
        const QList<FailureText> result = co_await std::move(fetch);
        QVariantList list;
        for (const FailureText& entry : result) {
            // nullptr reaches QML as null, where an invalid QVariant would be undefined.
            list << (entry ? QVariant(*entry) : QVariant::fromValue(nullptr));
        }
        answer = list;
    } catch (...) {
        // An invalid answer marks a refresh that threw; an empty list means success.
        answer = QVariant();
    }
    if (request) {
        request->complete(answer);
    }
}

void ScholarController::setSelectedSemesterIndex(int index)
{
    if (index == m_selectedSemesterIndex) {
        return;
    }
    m_selectedSemesterIndex = index;
    emit selectedSemesterIndexChanged();
}

QVariant ScholarController::statusTextValue() const
{
    return m_statusText ? QVariant(*m_statusText) : QVariant::fromValue(nullptr);
}

std::optional<ScholarController::ModuleTexts> ScholarController::moduleTexts(const QString& label)
{
    const auto& table = moduleTable();
    const auto it = table.constFind(label);
    if (it == table.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

QCoro::Task<QList<FailureText>> ScholarController::fetchData()
{
    // Only the first of overlapping fetches starts the feed. With two, the count goes 0, 1, 2, 1,
    // 0: the feed starts at the first step and stops at the last.
    if (m_activeFetches++ == 0) {
        startStatusFeed();
    }
    emit activeFetchesChanged();

    // After a suspension the controller or the holder may be gone, so the callbacks and the code
    // below the await use these guards instead of this.
    QPointer<ScholarController> self(this);
    QPointer<Holder<Scholar>> holder = m_scholar;
    std::function<void()> onPartial = [self, holder] {
        if (holder) {
            holder->refresh();
        }
        if (self) {
            self->_updateDurations();
        }
    };
    Scholar::FetchStatusHandler onStatus = [self](const QList<ModuleFetchStatus>& statuses) {
        if (self) {
            self->_onFetchStatus(statuses);
        }
    };

    QList<FailureText> result;
    std::exception_ptr failure;
    try {
        QCoro::Task<QList<FailureText>> refresh = refreshStudent(std::move(onPartial), std::move(onStatus));
        result = co_await std::move(refresh);
        if (holder) {
            holder->refresh();
        }
        if (self) {
            self->_updateDurations();
        }
    } catch (...) {
        // Kept instead of rethrown at once, so fetchEnded also runs after a failure and the count
        // can return to zero.
        failure = std::current_exception();
    }
    if (self) {
        self->fetchEnded();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return result;
}

QCoro::Task<QList<FailureText>> ScholarController::refreshStudent(
    std::function<void()> onPartialUpdate, std::function<void(const QList<ModuleFetchStatus>&)> onFetchStatus)
{
    // This is no coroutine, so the throw leaves the call itself; fetchData makes the call inside
    // its try block and catches it there.
    if (!m_scholar) {
        throw std::runtime_error("no student record");
    }
    return m_scholar->value().refresh(RefreshOrigin::foreground, std::move(onPartialUpdate), std::move(onFetchStatus));
}

void ScholarController::fetchEnded()
{
    if (--m_activeFetches == 0) {
        stopStatusFeed();
    }
    emit activeFetchesChanged();
}

void ScholarController::onReady()
{
    const Scholar& student = scholar();
    const QString current = student.thisSemester().name;
    // Stays 0 when no name matches, for instance with an empty semester list; with equal names the
    // first wins.
    int index = 0;
    for (int i = 0; i < student.semesters.size(); ++i) {
        if (student.semesters.at(i).name == current) {
            index = i;
            break;
        }
    }
    setSelectedSemesterIndex(index);
    _updateDurations();
    m_durationTimer = TimerSource::instance().repeating(kDurationInterval, [this] { _updateDurations(); });
}

void ScholarController::onClose()
{
    m_durationTimer.reset();
    m_statusTimer.reset();
}

void ScholarController::_updateDurations()
{
    const DateTime now = Clock::now();
    const Scholar& student = scholar();
    m_durationGrade = now - student.lastUpdateTimeGrade;
    m_durationCourse = now - student.lastUpdateTimeCourse;
    m_durationHomework = now - student.lastUpdateTimeHomework;
    emit durationsChanged();
}

void ScholarController::startStatusFeed()
{
    // Leftovers of an earlier feed go first: without the reset of m_statusTicks the quiet start
    // would be missing, and messages still queued at the last stop would be shown now.
    m_statusTicks = 0;
    m_rotation = 0;
    m_latestStatuses.clear();
    m_moduleStates.clear();
    m_statusQueue.clear();
    setStatusText(std::nullopt);
    m_statusTimer.reset();
    m_statusTimer = TimerSource::instance().repeating(kStatusInterval, [this] { onStatusTick(); });
}

void ScholarController::stopStatusFeed()
{
    m_statusTimer.reset();
    setStatusText(std::nullopt);
}

void ScholarController::onStatusTick()
{
    // Tick 1 comes at 2.5 s and is swallowed; tick 2 at 5 s is the first that may show a text.
    if (++m_statusTicks < 2) {
        return;
    }
    if (!m_statusQueue.isEmpty()) {
        setStatusText(m_statusQueue.takeFirst());
        return;
    }
    QList<ModuleFetchStatus> pending;
    for (const ModuleFetchStatus& status : m_latestStatuses) {
        if (status.state == FetchModuleState::pending) {
            pending.append(status);
        }
    }
    if (pending.isEmpty()) {
        if (!m_latestStatuses.isEmpty()) {
            setStatusText(QStringLiteral("正在完成刷新..."));
        } else {
            setStatusText(genericTexts().at(m_rotation % genericTexts().size()));
            ++m_rotation;
        }
        return;
    }
    // The pending list can shrink between ticks, and the remainder keeps the index inside it:
    // rotation 4 with 3 pending picks index 1, with 2 pending index 0. The list is not empty here,
    // so the division is defined.
    const QString label = pending.at(m_rotation % pending.size()).label;
    ++m_rotation;
    const auto texts = moduleTexts(label);
    setStatusText(texts ? texts->waiting : QStringLiteral("正在获取") + label + QStringLiteral("..."));
}

void ScholarController::_onFetchStatus(const QList<ModuleFetchStatus>& statuses)
{
    // Reports can still arrive after onClose has dropped the timer during a running refresh.
    if (!m_statusTimer) {
        return;
    }
    m_latestStatuses = statuses;
    for (const ModuleFetchStatus& status : statuses) {
        const auto previous = m_moduleStates.constFind(status.label);
        // Queues a message only for a change from pending to a finished state. 课表 going from
        // pending to success after the second tick adds 成功获取课表; the same success reported again
        // adds nothing, nor does a label first seen as finished or one that finished before the
        // second tick.
        if (m_statusTicks >= 2 && previous != m_moduleStates.constEnd() && *previous == FetchModuleState::pending &&
            status.state != FetchModuleState::pending) {
            const auto texts = moduleTexts(status.label);
            if (status.state == FetchModuleState::success) {
                m_statusQueue.append(texts ? texts->success : QStringLiteral("成功获取") + status.label);
            } else {
                m_statusQueue.append(texts ? texts->failure : status.label + QStringLiteral("获取失败"));
            }
        }
        // Written after the comparison, which needs the state from the report before.
        m_moduleStates.insert(status.label, status.state);
    }
}

void ScholarController::setStatusText(std::optional<QString> text)
{
    if (text == m_statusText) {
        return;
    }
    m_statusText = std::move(text);
    emit statusTextChanged();
}
