// Writes a realistic store for start-up measurements and the restart test:
//
//   startup_store <store folder> [--tasks N] [--semesters N] [--fresh]
//
// The demo student signed in (user name and password in the secure store, the account
// remembered), N semesters made from the demo semester under successive names, the demo grades
// and homework, N tasks with steps, tags and comments, and the task-box rescue and salvage
// markers set. --fresh dates the module updates now (a start within 5 minutes skips its refresh);
// otherwise they stay at "never".
//
// The tasks are stored as the program leaves them: the student's homework mirrored in and the
// upkeep pass run over the list (deadlines start at their end, statuses up to date, past
// activities rolled on, the display order), so that a start on the store finds nothing to change
// and writes nothing, as a start on a long-time user's own store does.
#include "database/database_helper.h"
#include "database/keychain_secure_store.h"
#include "http/mock_spider.h"
#include "mod/database_mod_ext.h"
#include "mod/task/homework_tasks.h"
#include "mod/task/task_box_writes.h"
#include "mod/task/task_controller.h"
#include "model/scholar.h"
#include "model/task.h"
#include "utils/clock.h"
#include "utils/json.h"
#include "utils/locator.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <QCoroTask>
#include <quarn/quarn.h>

#include <chrono>
#include <exception>
#include <memory>
#include <stdexcept>

namespace {

struct Settings {
    QString folder;
    int tasks = 2000;
    int semesters = 10;
    bool fresh = false;
};

QList<Task> makeTasks(int count)
{
    QList<Task> tasks;
    tasks.reserve(count);
    const DateTime base = Clock::now().addDays(-150);
    for (int i = 0; i < count; ++i) {
        const DateTime end = base.addDays(i % 300).addSeconds(3600 * (i % 10));
        Task t(end, end.addDays(90), end.addSeconds(-5400));
        t.genUid();
        t.summary = QStringLiteral("复习第 %1 章").arg(i);
        t.description = QStringLiteral("把讲义和习题过一遍，整理错题。");
        t.location = QStringLiteral("图书馆 3 楼");
        t.type = i % 2 ? TaskType::fixed : TaskType::deadline;
        t.timeSpent = std::chrono::minutes(i % 120);
        t.tags = {QStringLiteral("作业"), QStringLiteral("考试")};
        t.createdAt = base;
        t.updatedAt = end;
        for (int s = 0; s < 3; ++s) {
            SubTask step(QStringLiteral("步骤 %1").arg(s), QStringLiteral("说明"), QString(),
                         end.addSeconds(-600 * (s + 1)), end);
            step.tags = {QStringLiteral("读")};
            t.subtasks.append(step);
        }
        for (int c = 0; c < 3; ++c) {
            t.comments.append(TaskComment(QStringLiteral("第 %1 条备注").arg(c), end.addSeconds(-60 * c)));
        }
        tasks.append(t);
    }
    return tasks;
}

// The tasks through what a start of the program does to them: the homework mirror, then the
// upkeep pass, whose save is let finish. The list, its last-update time and the store are
// registered for the pass as the program registers them.
QCoro::Task<void> storeTasksAsTheProgramKeepsThem(DatabaseHelper& db, const Scholar& scholar, QList<Task> tasks)
{
    Locator::put(std::shared_ptr<DatabaseHelper>(&db, [](DatabaseHelper*) {}), SharedTags::db);
    TaskList* list = Locator::put(std::make_unique<TaskList>(), SharedTags::taskList);
    list->assign(std::vector<Task>(tasks.cbegin(), tasks.cend()));
    Locator::put(std::make_unique<DateTimeHolder>(Clock::now()), SharedTags::taskListLastUpdate);
    QCoro::Task<bool> mirror = syncHomeworkTasks(db, *list, scholar.todos);
    co_await std::move(mirror);
    TaskController upkeep;
    if (!upkeep.updateDeadlineList()) {
        // Nothing to change: the pass started no save.
        QCoro::Task<> save = upkeep.saveDeadlineListToDb();
        co_await std::move(save);
    }
    if (!TaskBoxWrites::flush(std::chrono::seconds(30))) {
        throw std::runtime_error("the task list was not stored within 30 s");
    }
    Locator::reset();
}

// The demo semester under the names of `count` successive half-years, newest first.
QList<Semester> makeSemesters(const Semester& sample, int count)
{
    QList<Semester> list;
    const Json stored = sample.toJson();
    const int newestYear = Clock::now().year();
    for (int i = 0; i < count; ++i) {
        const int year = newestYear - 1 - i / 2;
        Json copy = stored;
        copy["name"] = toStdString(i % 2 == 0 ? QStringLiteral("%1-%2秋冬").arg(year).arg(year + 1)
                                              : QStringLiteral("%1-%2春夏").arg(year - 1).arg(year));
        list.append(Semester::fromJson(copy));
    }
    return list;
}

QCoro::Task<void> write(Settings settings)
{
    DatabaseHelper db(quarn::Quarn(), std::make_shared<KeychainSecureStore>(), settings.folder);
    QCoro::Task<> opening = db.init();
    co_await std::move(opening);

    RefreshResult sample = MockSpider::sampleResult();
    sample.item3 = makeSemesters(sample.item3.value(0, Semester(QStringLiteral("样例"))), settings.semesters);
    Scholar scholar;
    scholar._applyFetchResult(sample);
    Scholar::sortSemestersNewestFirst(scholar.semesters);
    scholar.isLoggedIn = true;
    scholar.isLoginExpired = false;
    scholar.username = MockSpider::demoUsername();
    scholar.password = QStringLiteral("demo-password");
    if (settings.fresh) {
        const DateTime now = Clock::now();
        scholar.lastUpdateTimeGrade = now;
        scholar.lastUpdateTimeCourse = now;
        scholar.lastUpdateTimeHomework = now;
    }
    QCoro::Task<> saveScholar = db.setScholar(scholar);
    co_await std::move(saveScholar);
    QCoro::Task<> remember = DatabaseModExt::rememberAccount(db, *scholar.username, *scholar.password);
    co_await std::move(remember);

    QCoro::Task<> saveTasks = storeTasksAsTheProgramKeepsThem(db, scholar, makeTasks(settings.tasks));
    co_await std::move(saveTasks);

    for (const char* marker : {DatabaseHelper::kRescuedMarker, DatabaseHelper::kSalvagedMarker}) {
        QCoro::Task<> mark = DatabaseHelper::putAndWait(db.optionsBox(), QString::fromLatin1(marker), quarn::Value(true));
        co_await std::move(mark);
    }
    for (const BoxPtr& box : {db.scholarBox(), db.taskBox(), db.optionsBox()}) {
        QCoro::Task<> compact = DatabaseHelper::compactAndWait(box);
        co_await std::move(compact);
    }
}

// QCoro's waitFor never returns when the task throws: the failure is caught inside.
QCoro::Task<QString> writeOrFailure(Settings settings)
{
    try {
        co_await write(settings);
    } catch (const std::exception& e) {
        co_return QString::fromUtf8(e.what());
    } catch (...) {
        co_return QStringLiteral("unknown failure");
    }
    co_return QString();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    Settings settings;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == QStringLiteral("--tasks") && i + 1 < args.size()) {
            settings.tasks = args.at(++i).toInt();
        } else if (a == QStringLiteral("--semesters") && i + 1 < args.size()) {
            settings.semesters = args.at(++i).toInt();
        } else if (a == QStringLiteral("--fresh")) {
            settings.fresh = true;
        } else if (settings.folder.isEmpty() && !a.startsWith(QStringLiteral("--"))) {
            settings.folder = QDir(a).absolutePath();
        } else {
            err << "unknown argument: " << a << "\n";
            return 2;
        }
    }
    if (settings.folder.isEmpty()) {
        err << "usage: startup_store <documents folder> [--tasks N] [--semesters N] [--fresh]\n";
        return 2;
    }
    QDir().mkpath(settings.folder);
    const QString failure = QCoro::waitFor(writeOrFailure(settings));
    if (!failure.isEmpty()) {
        err << "startup_store: " << failure << "\n";
        return 1;
    }
    err << "startup_store: " << settings.tasks << " tasks, " << settings.semesters << " semesters in "
        << settings.folder << "\n";
    return 0;
}
