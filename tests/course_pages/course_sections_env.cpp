/*
 * Gives the QML tests of the course sections their own home folder, database and clock, and
 * scripts the steps a user would take. setUp() creates these and installs the picker, file opener
 * and sheet opener; the seed methods need it to have run. Tests then script a pick or a sheet
 * answer, which the next request uses up, and read back counts and stored data. tearDown()
 * withdraws the registrations before it destroys what they point to.
 */
#include "course_sections_env.h"
#include "screen_render.h"

#include "database/database_helper.h"
#include "database/memory_secure_store.h"
#include "mod/course_mount_boxes.h"
#include "mod/course_mount_store.h"
#include "mod/database_mod_ext.h"
#include "mod/task/attachment_helper.h"
#include "mod/task/task_controller.h"
#include "model/focus_session.h"
#include "model/shared_values.h"
#include "model/task_attachment_path.h"
#include "model/task_status.h"
#include "page/scholar/course_detail/course_mount_sections.h"
#include "services/file_opener.h"
#include "utils/clock.h"
#include "utils/json.h"
#include "utils/locator.h"

#include <quarn/quarn.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <QCoroTask>

namespace {

// Blocks until the task is done by running a nested event loop, so setup and seeding can be plain
// calls whose effect is in place on return.
template <class T>
T runNow(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

// Goes straight on when the picker is not held. Otherwise it hands its coroutine handle to the
// environment and stays suspended until releasePicker() resumes it.
struct ReleaseAwaiter {
    CourseSectionsEnv* env;
    bool await_ready() const noexcept { return !env->held(); }
    void await_suspend(std::coroutine_handle<> h) { env->waitForRelease(h); }
    void await_resume() const noexcept {}
};

}  // namespace

// The call is counted before the wait, so a test can see that a pick is open while it is held. The
// paths are taken after the wait, so they may still be set during the hold. A path without a file
// gives size 0.
class CourseSectionsEnv::Picker final : public AttachmentPicker {
public:
    explicit Picker(CourseSectionsEnv& env) : m_env(env) {}
    QCoro::Task<PickedFiles> pickFiles() override
    {
        m_env.countPick();
        ReleaseAwaiter wait{&m_env};
        co_await wait;
        PickedFiles out;
        for (const QString& path : m_env.takePicked()) {
            out.files.append(PickedFile{QFileInfo(path).fileName(), path, QFileInfo(path).size()});
        }
        co_return out;
    }

private:
    CourseSectionsEnv& m_env;
};

class CourseSectionsEnv::Share final : public FileOpener {
public:
    explicit Share(CourseSectionsEnv& env) : m_env(env) {}
    QCoro::Task<bool> openFile(QString) override
    {
        m_env.countShare();
        co_return true;
    }

private:
    CourseSectionsEnv& m_env;
};

// Members are destroyed in reverse order, so their order here matters: the database refers to
// quarn and quarn to the scheduler, and each must come after what it uses.
struct CourseSectionsEnv::Impl {
    explicit Impl(CourseSectionsEnv& env) : picker(env), share(env) {}
    QByteArray savedHome;
    std::unique_ptr<QTemporaryDir> home;
    quarn::InlineScheduler scheduler;
    std::unique_ptr<quarn::QuarnImpl> quarn;
    std::shared_ptr<MemorySecureStore> secure;
    std::unique_ptr<DatabaseHelper> db;
    ManualClock clock{DateTime::local(2026, 3, 9, 10, 0)};
    Picker picker;
    Share share;
    // True when setUp() itself registered the list; tearDown() leaves one registered elsewhere in
    // place.
    bool ownsTaskList = false;
    bool ownsUpdateTime = false;
};

namespace {

// A free coroutine that takes the draft by value keeps it in its own frame, whereas a lambda
// coroutine would depend on its closure outliving it.
QCoro::Task<std::optional<Task>> scriptedSheet(CourseSectionsEnv* env, Task draft)
{
    co_return env->answerSheet(draft);
}

}  // namespace

CourseSectionsEnv::CourseSectionsEnv(QObject* parent) : QObject(parent), m(std::make_unique<Impl>(*this)) {}

CourseSectionsEnv::~CourseSectionsEnv() = default;

void CourseSectionsEnv::setUp()
{
    // Ends the previous run first, which also puts the real HOME back. Without this the next line
    // would save the earlier temporary folder as the value to restore.
    tearDown();
    m->savedHome = qgetenv("HOME");
    m->home = std::make_unique<QTemporaryDir>();
    qputenv("HOME", m->home->path().toUtf8());
    const QString documents = m->home->filePath(QStringLiteral("Documents"));
    QDir().mkpath(documents);
    m->quarn = std::make_unique<quarn::QuarnImpl>(m->scheduler);
    m->quarn->init(QFile::encodeName(documents).toStdString());
    m->secure = std::make_shared<MemorySecureStore>();
    m->db = std::make_unique<DatabaseHelper>(*m->quarn, m->secure, documents);
    runNow(m->db->init());
    // The no-op deleter lets the Locator share the database while m->db stays the owner, so the
    // registration must be withdrawn before m->db is reset.
    Locator::put(std::shared_ptr<DatabaseHelper>(m->db.get(), [](DatabaseHelper*) {}), SharedTags::db);
    if (!Locator::tryFind<TaskList>(SharedTags::taskList)) {
        Locator::put(std::make_unique<TaskList>(), SharedTags::taskList);
        m->ownsTaskList = true;
    }
    if (!Locator::tryFind<DateTimeHolder>(SharedTags::taskListLastUpdate)) {
        Locator::put(std::make_unique<DateTimeHolder>(), SharedTags::taskListLastUpdate);
        m->ownsUpdateTime = true;
    }
    Clock::install(&m->clock);
    AttachmentPicker::install(&m->picker);
    FileOpener::install(&m->share);
    CourseTasksState::setSheetOpener(
        [this](Task draft, QString, QString) { return scriptedSheet(this, std::move(draft)); });
    m_pickerCalls = 0;
    m_shared = 0;
    m_hold = false;
    m_picked.clear();
    m_sheetAnswer.reset();
    m_sheetCalls = 0;
    m_lastDraftCourseId.clear();
    emit changed();
}

// Works from the users down to what they use: installed hooks and registrations, then the open
// boxes, the database and quarn, and last the folder with their files. Before the first setUp()
// the database and folder are null and those steps are skipped.
void CourseSectionsEnv::tearDown()
{
    // Lets a held pick run on while the picker and database still exist; otherwise its coroutine
    // would stay suspended past the test.
    if (m_waiting) {
        releasePicker();
    }
    CourseTasksState::setSheetOpener({});
    FileOpener::install(nullptr);
    AttachmentPicker::install(nullptr);
    Clock::install(nullptr);
    Locator::remove<TaskController>();
    if (m->ownsUpdateTime) {
        Locator::remove<DateTimeHolder>(SharedTags::taskListLastUpdate);
        m->ownsUpdateTime = false;
    }
    if (m->ownsTaskList) {
        Locator::remove<TaskList>(SharedTags::taskList);
        m->ownsTaskList = false;
    }
    if (m->db) {
        Locator::remove<DatabaseHelper>(SharedTags::db);
        for (const QString& name : DatabaseHelper::boxNames()) {
            if (auto box = m->quarn->getBoxWithoutCheckInternal(name.toStdString())) {
                box->close();
            }
        }
        m->db.reset();
        m->quarn.reset();
    }
    if (m->home) {
        qputenv("HOME", m->savedHome);
        m->home.reset();
    }
}

// Needs setUp(), since the file goes into the temporary home. For png it paints a real 120 by 80
// image and ignores bytes; other kinds get that many x characters, whatever the file name says.
QString CourseSectionsEnv::makeSource(const QString& name, const QString& kind, int bytes)
{
    const QString folder = m->home->filePath(QStringLiteral("picked"));
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name;
    if (kind == QLatin1String("png")) {
        QImage image(120, 80, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient g(0, 0, 120, 80);
        g.setColorAt(0, QColor(0x34, 0x78, 0xF6));
        g.setColorAt(1, QColor(0xF5, 0xA6, 0x23));
        p.fillRect(image.rect(), g);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(60, 40), 18, 18);
        p.end();
        image.save(path, "PNG");
    } else {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) {
            f.write(QByteArray(bytes, 'x'));
        }
    }
    return path;
}

void CourseSectionsEnv::pickFiles(const QStringList& paths)
{
    m_picked = paths;
}

// Hands the paths over once: a second pick without a new pickFiles() call gets an empty list.
QStringList CourseSectionsEnv::takePicked()
{
    QStringList out = m_picked;
    m_picked.clear();
    return out;
}

// Passing false does not wake a pick that is already waiting; that takes releasePicker().
void CourseSectionsEnv::holdPicker(bool hold)
{
    m_hold = hold;
}

// The stored handle is cleared before resuming, so if the resumed code starts another held pick,
// the new handle is not wiped. With nothing waiting, the call just lifts the hold.
void CourseSectionsEnv::releasePicker()
{
    m_hold = false;
    if (std::coroutine_handle<> h = std::exchange(m_waiting, nullptr)) {
        h.resume();
    }
}

// Covers different attachment states: a picture and a document whose files exist, one whose file
// is never made, and one with an Android path. The second comment holds HTML tags, which shows
// whether a view treats it as plain text.
void CourseSectionsEnv::seedMount(const QString& courseId)
{
    const QString folder = taskAttachmentFolder();
    QDir().mkpath(folder);
    const QString picture = folder + QStringLiteral("/1_黑板.png");
    QFile::copy(makeSource(QStringLiteral("黑板.png"), QStringLiteral("png")), picture);
    const QString pdf = folder + QStringLiteral("/2_第三章 课件.pdf");
    QFile::copy(makeSource(QStringLiteral("第三章 课件.pdf"), QStringLiteral("pdf"), 2048), pdf);
    CourseMount mount(courseId);
    mount.attachments.append(TaskAttachment::make(QStringLiteral("黑板.png"), picture, QFileInfo(picture).size()));
    mount.attachments.append(TaskAttachment::make(QStringLiteral("第三章 课件.pdf"), pdf, 2048));
    mount.attachments.append(TaskAttachment::make(QStringLiteral("丢了的照片.jpg"), folder + QStringLiteral("/3_丢了的照片.jpg"), 0));
    mount.attachments.append(
        TaskAttachment::make(QStringLiteral("平板上的.png"), QStringLiteral("/storage/emulated/0/Documents/task_attachments/4_平板上的.png"), 0));
    mount.comments.append(TaskComment(QStringLiteral("期中考到第五章为止"), DateTime::local(2026, 3, 2, 14, 5)));
    mount.comments.append(TaskComment(QStringLiteral("<b>习题课</b> 改到周四"), DateTime::local(2026, 3, 9, 8, 30)));
    runNow(CourseMountStore(CourseMountBoxes::registered()->courseMountBox()).saveCourseMount(mount));
}

// Relative to the clock's starting value, 2026-03-09 10:00, the first task is due that night, the
// fixed one is three days off and the completed one ended four days before. The rest cover a memo,
// an empty title, a deleted and an outdated task.
void CourseSectionsEnv::seedTasks(const QString& courseId)
{
    auto* list = Locator::tryFind<TaskList>(SharedTags::taskList);
    const DateTime now = Clock::now();
    const auto make = [&](const QString& summary, TaskType type, TaskStatus status, DateTime start, DateTime end) {
        Task t(end, end, start);
        t.reset();
        t.summary = summary;
        t.type = type;
        t.status = status;
        t.startTime = start;
        t.endTime = end;
        t.courseId = courseId;
        list->add(t);
    };
    make(QStringLiteral("交第三章习题"), TaskType::deadline, TaskStatus::running, now, DateTime::local(2026, 3, 9, 23, 59));
    make(QStringLiteral("小组展示"), TaskType::fixed, TaskStatus::running, DateTime::local(2026, 3, 12, 14, 0),
         DateTime::local(2026, 3, 12, 16, 0));
    make(QStringLiteral("预习第二章"), TaskType::deadline, TaskStatus::completed, now, DateTime::local(2026, 3, 5, 12, 0));
    make(QStringLiteral("期末复习提纲"), TaskType::memo, TaskStatus::running, now, now);
    make(QStringLiteral(""), TaskType::deadline, TaskStatus::running, now, DateTime::local(2026, 3, 20, 9, 0));
    make(QStringLiteral("删掉的"), TaskType::deadline, TaskStatus::deleted, now, now);
    make(QStringLiteral("过期的"), TaskType::deadline, TaskStatus::outdated, now, now);
}

// Session i starts on March 8 - i and lasts 1500 * (i + 1) seconds, so a count of 3 gives 25, 50
// and 75 minutes, 9000 seconds in all. Counts up to 8 keep the dates within March. The three
// sessions after the loop add nothing to this course's sum: one has zero length, one another
// course and one no course.
void CourseSectionsEnv::seedFocus(const QString& courseId, int count)
{
    const auto save = [&](const QString& uid, DateTime start, int seconds, std::optional<QString> course) {
        FocusSession s(uid, std::nullopt, QStringLiteral("专注"), start, 25, 5, course);
        s.endedAt = start.addSeconds(seconds);
        s.focusedTime = std::chrono::seconds(seconds);
        runNow(m->db->saveFocusSession(s));
    };
    for (int i = 0; i < count; ++i) {
        save(QStringLiteral("f%1").arg(i), DateTime::local(2026, 3, 8 - i, 9 + i, 5 * i), 1500 * (i + 1), courseId);
    }
    save(QStringLiteral("zero"), DateTime::local(2026, 3, 9, 9, 0), 0, courseId);
    save(QStringLiteral("other"), DateTime::local(2026, 3, 9, 8, 0), 3600, QStringLiteral("别的课"));
    save(QStringLiteral("none"), DateTime::local(2026, 3, 9, 7, 0), 3600, std::nullopt);
}

void CourseSectionsEnv::setAttributeToCourse(bool on)
{
    runNow(DatabaseModExt::setFocusAttributeToCourse(*m->db, on));
}

void CourseSectionsEnv::scriptSheet(const QString& summary)
{
    m_sheetAnswer = summary;
}

// Uses the scripted title once. With none set, or an empty one, it returns nullopt; otherwise the
// draft comes back with that title and its end moved by one day, its other fields unchanged.
std::optional<Task> CourseSectionsEnv::answerSheet(const Task& draft)
{
    ++m_sheetCalls;
    emit changed();
    m_lastDraftCourseId = draft.courseId.value_or(QString());
    const std::optional<QString> answer = std::exchange(m_sheetAnswer, std::nullopt);
    if (!answer || answer->isEmpty()) {
        return std::nullopt;
    }
    // As a student would: a title and an end on the next day.
    Task saved = draft;
    saved.summary = *answer;
    saved.endTime = draft.endTime.addDays(1);
    return saved;
}

QStringList CourseSectionsEnv::listedTasks() const
{
    QStringList out;
    if (auto* list = Locator::tryFind<TaskList>(SharedTags::taskList)) {
        for (const Task& t : list->items()) {
            out.append(t.summary + QLatin1Char('|') + QString::number(int(t.status)));
        }
    }
    return out;
}

// Counts tasks in the database and not in the TaskList, so it shows whether a change was saved.
// Gives 0 while there is no database.
int CourseSectionsEnv::storedTaskCount() const
{
    return m->db ? int(m->db->getTaskList().size()) : 0;
}

// Looks for a stored entry first, so a course without one gives an empty string before the store
// is asked.
QString CourseSectionsEnv::storedMount(const QString& courseId) const
{
    CourseMountBoxes* boxes = CourseMountBoxes::registered();
    if (!boxes || !boxes->courseMountBox().get(courseId)) {
        return {};
    }
    return toQString(CourseMountStore(boxes->courseMountBox()).courseMount(courseId).toMap().dump());
}

QString CourseSectionsEnv::screensFolder() const
{
    const QString folder =
        screenshotDir() + QStringLiteral("/course_pages");
    QDir().mkpath(folder);
    return QDir::cleanPath(folder);
}

// The meta-object code, compiled with this file rather than in a separate unit of its own.
#include "moc_course_sections_env.cpp"
