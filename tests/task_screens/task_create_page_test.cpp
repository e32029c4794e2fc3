// The new-task page over a real root navigator, on a fixed clock, with a real store, the live
// list and a scratch Documents folder: its opening defaults and chips, saving and ✕ with the
// opener's side (addCreatedTask), the AI button through the compose-sheet hook, the course
// sheet, a step's time through the date sheet, attachments (picker, opening, the actions menu
// and the rename dialog), the sheet form, the home hooks' way in, and renders of the page full
// and as a sheet in light and dark (<build>/screens/task_create/).

#include "boot/ui_setup.h"
#include "../common/test_time_scale.h"
#include "database/db_test_env.h"
#include "design/design_kit.h"
#include "design/modal_kit.h"
#include "design/navigator.h"
#include "design/system_colors.h"
#include "mod/task/attachment_helper.h"
#include "mod/task/task_box_writes.h"
#include "mod/task/task_controller.h"
#include "model/course.h"
#include "model/scholar.h"
#include "model/shared_values.h"
#include "model/task_attachment_path.h"
#include "page/desktop/home_mod_ui.h"
#include "page/task/ai_compose_hook.h"
#include "page/task/task_create.h"
#include "page/task/task_create_controller.h"
#include "services/file_opener.h"
#include "task_screen_support.h"
#include "utils/clock.h"
#include "utils/holder.h"
#include "utils/locator.h"

#include "common/test_support.h"
#include "root_navigator_window.h"
#include "screen_render.h"

#include <gtest/gtest.h>

#include <QCoroFuture>
#include <QDir>
#include <QPromise>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QThreadPool>

#include <memory>
#include <set>

using namespace std::chrono_literals;

namespace {

// Stands in for the platform's picker. A test fills `files` first, and the page's next pick gets
// that list back, at once or, when `gate` is set, after the gate's future finishes. It reports
// nothing as not taken, so a failure named by the page comes from the page's own copying.
class ScriptedTaskPicker final : public AttachmentPicker {
public:
    QCoro::Task<PickedFiles> pickFiles() override
    {
        // Without a gate the coroutine runs straight through; with one it is suspended here, which
        // lets a test close the page while the pick is still pending.
        if (gate) {
            co_await QFuture<void>(*gate);
        }
        const QList<PickedFile> answer = files;  // the list stays for the next pick
        // Counted before the answer is handed over, so a test that sees the number rise knows the
        // picker has answered, but not yet that the page has finished copying the files.
        ++answered;
        co_return PickedFiles{answer, {}};
    }
    QList<PickedFile> files;
    int answered = 0;
    // When set, the picker answers only once it is finished (the student still choosing).
    std::optional<QFuture<void>> gate;
};

// The compose sheet in the user's stead: records what it was opened with and answers `draft`.
struct ComposeScript {
    // One entry for each opening of the sheet, so the size tells how often it was opened and the
    // last entry what it was opened with.
    QStringList texts;
    // Empty stands for a sheet closed without a draft.
    std::optional<AiTaskDraft> draft;
};
// scriptedCompose is a free function with no fixture at hand, so it reaches the running test's
// script through this pointer. It is set before the hook is installed and cleared after the hook
// is taken out, so the hook does not run with a null pointer.
ComposeScript* g_compose = nullptr;

// There is nothing to await, so the text is recorded as soon as the hook is called and the task it
// returns is already finished.
QCoro::Task<std::optional<AiTaskDraft>> scriptedCompose(QPointer<QObject>, QString text, QStringList)
{
    g_compose->texts.append(text);
    co_return g_compose->draft;
}

// Each test gets its own home folder, clock, database run, task list and window, and reaches the
// page through the navigator and the modals through the kit. The usual course is to open a page,
// settle, act on its parts, close it, and wait for the task that carries its result, so that no
// chain is left waiting when the fixture goes.
class TaskCreatePageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process environment outlives the test, so the old value is kept for TearDown to put
        // back.
        m_savedHome = qgetenv("HOME");
        // Set before the database and the page are made, so the folders worked out from the home
        // folder land in the scratch folder.
        qputenv("HOME", home.path().toUtf8());
        Clock::install(&clock);
        TimerSource::install(&timers);
        Locator::reset();
        DatabaseHelper& db = run.start();
        // The deleter does nothing because `run` owns the helper; the locator's pointer must not
        // delete it a second time.
        Locator::put(std::shared_ptr<DatabaseHelper>(&db, [](DatabaseHelper*) {}), SharedTags::db);
        Locator::put(std::make_unique<TaskList>(), SharedTags::taskList);
        Locator::put(std::make_unique<DateTimeHolder>(), SharedTags::taskListLastUpdate);
        Locator::put<TaskController>(std::make_unique<TaskController>());
        // With animations off a page or sheet is in its final place soon after it opens, instead
        // of somewhere on its way there.
        DesignKit::instance()->setAnimationsEnabled(false);
        UiSetup::prepare(engine);
        // The picker and the opener are members of the fixture installed by address, so TearDown
        // has to take them out again before they are destroyed.
        AttachmentPicker::install(&picker);
        FileOpener::install(&opener);
        g_compose = &compose;
        setAiComposeSheet(&scriptedCompose);
        // An empty text means the window is up; otherwise it says what failed, and the assertion
        // keeps the test body from running without a window.
        const QString shown = showRootNavigator(engine, QSize(480, 900), window, root);
        ASSERT_TRUE(shown.isEmpty()) << shown.toStdString();
    }
    // Takes down in dependency order: modals, then pages, then pending writes, then the hooks, the
    // window and the services those were using.
    void TearDown() override
    {
        // closeTop answers false once no modal is left, which ends the loop; a test may stop early
        // with several still open.
        while (ModalKit::instance()->closeTop()) {
        }
        Navigator::instance()->popUntilFirst();
        settle();
        // Writes still under way need the database, so they are waited for, up to two seconds,
        // before the locator lets go of the services.
        ASSERT_TRUE(TaskBoxWrites::flush(2s));
        setAiComposeSheet(nullptr);
        g_compose = nullptr;
        FileOpener::install(nullptr);
        AttachmentPicker::install(nullptr);
        // The root item lives in the window's scene, so it goes first.
        root.reset();
        window.reset();
        // The colour scheme is shared by the whole process, and the render test ends in dark.
        SystemColors::instance()->setDark(false);
        Locator::reset();
        // The manual timers run on the manual clock, so they are taken out before it.
        TimerSource::install(nullptr);
        Clock::install(nullptr);
        qputenv("HOME", m_savedHome);
    }

    TaskList& list() { return Locator::find<TaskList>(SharedTags::taskList); }
    // An empty draft as an opener would pass it. After reset() its status is still `deleted`, as
    // the passed-deadline test checks on its own draft, so the status of a saved task comes from
    // the page.
    static Task blank()
    {
        Task task{DateTime(), DateTime(), DateTime()};
        task.reset();
        return task;
    }
    // The page is opened by the call itself, and the returned task finishes when the page closes:
    // with the saved task, or with nothing if it was closed or dismissed. Call settle() before
    // looking for the page's parts.
    static QCoro::Task<std::optional<Task>> openNew(const Task& draft)
    {
        return openTaskCreatePage(draft, QStringLiteral("新建待办"), QStringLiteral("新建"));
    }
    // Asks whatever page is on top of the navigator, so the answer is null while a page without
    // such a controller, like the root, is there. Ask again after a push or a pop instead of
    // keeping the pointer.
    TaskCreateController* page() const
    {
        QQuickItem* item = Navigator::instance()->currentItem();
        return item ? item->property("controller").value<TaskCreateController*>() : nullptr;
    }
    // Searches the current page; the contents of sheets, menus and alerts are found with modalPart
    // instead.
    QQuickItem* pagePart(const char* name) const
    {
        return findItem(Navigator::instance()->currentItem(), QString::fromLatin1(name));
    }
    // `inner` is for names that repeat, such as the `chipText` found inside several chips: the
    // outer part is found first and the search goes on inside it. A part that is not there gives
    // "<missing>", so it cannot pass for one with an empty text.
    QString partText(const char* name, const char* inner = nullptr) const
    {
        QQuickItem* item = pagePart(name);
        if (item && inner) {
            item = findItem(item, QString::fromLatin1(inner));
        }
        return item ? item->property("text").toString() : QStringLiteral("<missing>");
    }
    // Looks in the topmost modal alone and gives null when none is open, so it also serves as the
    // condition when waiting for an alert to appear.
    QQuickItem* modalPart(const char* name) const
    {
        QObject* modal = ModalKit::instance()->topModal();
        return modal ? findItem(modal->property("contentItem").value<QQuickItem*>(), QString::fromLatin1(name)) : nullptr;
    }
    QString modalText(const char* name) const
    {
        QQuickItem* item = modalPart(name);
        return item ? item->property("text").toString() : QStringLiteral("<missing>");
    }
    // Waits for the item to stop moving before it clicks, then lets the effects run. A failed
    // assertion ends this helper and not the calling test, so the checks after the call still run.
    void click(QQuickItem* item, Qt::MouseButton button = Qt::LeftButton)
    {
        ASSERT_TRUE(item);
        ASSERT_TRUE(clickAtRest(item, button)) << item->objectName().toStdString() << " never came to rest";
        settle();
    }
    // Types into a field as the user would: the field's text changes and the page follows it.
    void type(const char* field, const QString& text)
    {
        QQuickItem* item = pagePart(field);
        ASSERT_TRUE(item) << field;
        // Replaces the whole text and does not add to it; real key presses are tried in the focus
        // test.
        item->setProperty("text", text);
        settle();
    }
    // Scrolls the page so that `item` is in view.
    void reveal(QQuickItem* item)
    {
        QQuickItem* scroller = pagePart("scroller");
        ASSERT_TRUE(scroller && item);
        // Measured within the scrolled content, so the result does not depend on how far the page
        // is scrolled already.
        const QPointF inContent = item->mapToItem(scroller->property("contentItem").value<QQuickItem*>(), QPointF(0, 0));
        // The furthest the page can scroll, or 0 when it fits. With content 1400 high in a view of
        // 900 that is 500: an item at 1200 asks for 1100 and gets 500, while one at 60 asks for
        // -40 and gets 0. The 100 leaves some room above the item.
        const double maxY = std::max(0.0, scroller->property("contentHeight").toDouble() - scroller->height());
        scroller->setProperty("contentY", std::clamp(inContent.y() - 100, 0.0, maxY));
        settle();
    }
    // Puts a file straight into the attachment folder, as if an earlier pick had copied it there.
    // `name` is the name on disk, which the tests keep apart from the name shown in the record.
    QString attachmentFile(const QString& name, const QByteArray& content)
    {
        const QString folder = taskAttachmentFolder();
        EXPECT_TRUE(QDir().mkpath(folder));
        const QString path = folder + QLatin1Char('/') + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }
    QString attachmentImage(const QString& name)
    {
        QImage image(240, 180, QImage::Format_RGB32);
        image.fill(QColor(0x4a, 0x90, 0xe2));
        QPainter painter(&image);
        painter.fillRect(QRect(30, 100, 180, 60), QColor(0xf5, 0xa6, 0x23));
        // Drawing has to be over before the image is saved.
        painter.end();
        const QString folder = taskAttachmentFolder();
        EXPECT_TRUE(QDir().mkpath(folder));
        const QString path = folder + QLatin1Char('/') + name;
        // The format follows from the suffix in `name`.
        EXPECT_TRUE(image.save(path));
        return path;
    }
    // Registers a timetable of one semester with one course under `id`. The tests that need it
    // call it before opening the page; without it the course card of a blank draft stays hidden.
    void addScholarWithCourse(const QString& id, const QString& name)
    {
        Semester semester(QStringLiteral("2024-2025春夏"));
        auto course = std::make_shared<Course>();
        course->name = name;
        semester.courses.insert(id, course);
        Scholar scholar;
        scholar.semesters = {semester};
        Locator::put(std::make_unique<Holder<Scholar>>(scholar), SharedTags::scholar);
    }

    // Members are destroyed in reverse order, and the order here relies on it: the timers go
    // before the clock they hold, the window and its root before the engine, and the scratch home
    // last of all.
    ScratchDir home;
    // 4 March 2025, 10:00. The days and deadlines expected in the tests are counted from this
    // moment.
    ManualClock clock{at2025(3, 4, 10)};
    ManualTimerSource timers{clock};
    DbRun run;
    ScriptedTaskPicker picker;
    RecordingFileOpener opener;
    ComposeScript compose;
    QQmlEngine engine;
    // What the last tap, key or change posted has run and a frame was drawn after it.
    void settle() { EXPECT_TRUE(runPostedAndAFrame(window.get())) << "the window never settled"; }
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> root;

private:
    QByteArray m_savedHome;
};

TEST_F(TaskCreatePageTest, BlankDraftSavesOnlyWithATitleWhileTheAiButtonWorks)
{
    auto shown = openNew(blank());
    settle();
    ASSERT_TRUE(page());
    EXPECT_EQ(partText("pageTitle"), QStringLiteral("新建待办"));
    EXPECT_TRUE(pagePart("todayChip")->property("selected").toBool());
    EXPECT_FALSE(pagePart("tomorrowChip")->property("selected").toBool());
    // An untitled blank draft is due at the end of the clock's day.
    EXPECT_EQ(partText("timeSummary"), QStringLiteral("截止 2025 年 3 月 4 日 23:59"));
    EXPECT_FALSE(pagePart("courseCard")->isVisible()) << "no timetable, no course card";
    EXPECT_FALSE(pagePart("subtaskCard")->isVisible());
    EXPECT_FALSE(pagePart("saveButton")->property("active").toBool());

    // A title of blanks counts as no title.
    type("titleField", QStringLiteral("   "));
    EXPECT_FALSE(pagePart("saveButton")->property("active").toBool());
    click(pagePart("saveButton"));
    EXPECT_FALSE(shown.isReady());
    // The controller refuses by itself too, so the rule does not hang on the button being
    // inactive.
    EXPECT_FALSE(page()->saveAndExit());
    // The AI button needs no title. The script holds no draft here, so the page is left as it was.
    click(pagePart("aiButton"));
    EXPECT_TRUE(waitForState([this] { return compose.texts.size() == 1; }));

    // The blanks around the three texts show what saving trims: the title loses them, while the
    // description and the location are kept exactly as typed.
    type("titleField", QStringLiteral("  交实验报告  "));
    type("descriptionField", QStringLiteral("  第三章，拍照上传 \n"));
    type("locationField", QStringLiteral(" 东三教 "));
    EXPECT_TRUE(pagePart("saveButton")->property("active").toBool());
    click(pagePart("saveButton"));
    const std::optional<Task> saved = QCoro::waitFor(shown);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->summary, QStringLiteral("交实验报告"));
    EXPECT_EQ(saved->description, QStringLiteral("  第三章，拍照上传 \n"));
    EXPECT_EQ(saved->location, QStringLiteral(" 东三教 "));
    // The deadline, 23:59, is still ahead of the clock's 10:00, so the blank's `deleted` turns
    // into `running`.
    EXPECT_EQ(saved->status, TaskStatus::running);
    EXPECT_EQ(saved->endTime, at2025(3, 4, 23, 59));
    EXPECT_EQ(saved->updatedAt, at2025(3, 4, 10));
    EXPECT_EQ(Navigator::instance()->depth(), 1) << "the opener removes the page";
    // The page only hands the task back. It enters the list through this call, which is the
    // opener's part.
    EXPECT_TRUE(addCreatedTask(saved));
    ASSERT_EQ(list().count(), 1);
    EXPECT_EQ(list().at(0).summary, QStringLiteral("交实验报告"));
}

// The page opens ready to type the title: keys go straight into the title field.
TEST_F(TaskCreatePageTest, OpensWithTheTitleFieldFocused)
{
    auto shown = openNew(blank());
    QQuickItem* title = nullptr;
    // Focus may arrive a little after the page is up, so it is waited for before any key is sent.
    ASSERT_TRUE(waitForState([&] {
        title = pagePart("titleField");
        return title && title->hasActiveFocus();
    }));
    for (const char c : {'a', 'b', 'c'}) {
        // The keys go to the window, not to the field, so they reach the title only if it really
        // has the focus.
        QTest::keyClick(window.get(), c);
    }
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("abc"));
    ASSERT_TRUE(Navigator::instance()->pop());
    // Ends the chain started by openNew while the fixture is still whole.
    QCoro::waitFor(shown);
}

TEST_F(TaskCreatePageTest, PassedDeadlineSavesAsFailedAndIsStillAdded)
{
    Task draft = blank();
    draft.summary = QStringLiteral("补交周报");
    // Noon on 3 March is 22 hours before the fixture's clock, so the deadline has passed before
    // the page opens.
    draft.endTime = draft.startTime = at2025(3, 3, 12);
    auto shown = openNew(draft);
    settle();
    EXPECT_EQ(page()->workingCopy().endTime, at2025(3, 3, 12)) << "a titled draft keeps its day";
    EXPECT_TRUE(pagePart("otherDateChip")->property("selected").toBool());
    click(pagePart("saveButton"));
    const std::optional<Task> saved = QCoro::waitFor(shown);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->status, TaskStatus::failed);
    EXPECT_TRUE(addCreatedTask(saved));
    EXPECT_EQ(list().count(), 1);
    EXPECT_EQ(draft.status, TaskStatus::deleted) << "the draft itself is left alone";
}

TEST_F(TaskCreatePageTest, CloseAndDismissalAddNothing)
{
    auto shown = openNew(blank());
    settle();
    type("titleField", QStringLiteral("写了一半"));
    // Written straight into the working copy, so that there is more than a typed title to throw
    // away.
    page()->workingCopy().priority = TaskPriority::urgent;
    click(pagePart("exitButton"));
    const std::optional<Task> closed = QCoro::waitFor(shown);
    EXPECT_FALSE(closed);
    // The opener may pass on whatever the page gave it: an empty result adds nothing and answers
    // false.
    EXPECT_FALSE(addCreatedTask(closed));
    EXPECT_EQ(Navigator::instance()->depth(), 1);

    auto again = openNew(blank());
    settle();
    type("titleField", QStringLiteral("又写了一半"));
    // The page is removed from outside, without its own close button, and has to end with no
    // result just the same.
    Navigator::instance()->pop();
    EXPECT_FALSE(QCoro::waitFor(again));
    EXPECT_EQ(list().count(), 0);
}

TEST_F(TaskCreatePageTest, KindAndQuickDates)
{
    auto shown = openNew(blank());
    settle();
    TaskCreateController* c = page();
    c->changeKind(int(TaskType::fixed));
    // A fixed task needs a start, and it is put one hour before the end: 23:59 gives 22:59.
    EXPECT_EQ(c->workingCopy().startTime, at2025(3, 4, 22, 59));
    EXPECT_EQ(partText("timeSummary"), QStringLiteral("2025 年 3 月 4 日 22:59 开始 · 2025 年 3 月 4 日 23:59 结束"));
    click(pagePart("tomorrowChip"));
    // The day moves and the times of day stay: both ends go from the 4th to the 5th, and the end
    // of the repeat goes to midnight of the new day.
    EXPECT_EQ(c->workingCopy().startTime, at2025(3, 5, 22, 59));
    EXPECT_EQ(c->workingCopy().endTime, at2025(3, 5, 23, 59));
    EXPECT_EQ(c->workingCopy().repeatEndsTime, at2025(3, 5, 0));
    EXPECT_TRUE(pagePart("tomorrowChip")->property("selected").toBool());
    EXPECT_FALSE(pagePart("todayChip")->property("selected").toBool());
    EXPECT_EQ(pagePart("todayChip")->property("day").toInt(), 4);
    EXPECT_EQ(pagePart("tomorrowChip")->property("day").toInt(), 5);

    // The chips read the clock at every redraw: after midnight the task's day is "今天".
    clock.set(at2025(3, 5, 0, 30));
    // Makes the chips read the clock again. The task is still on the 5th, which is now today, so
    // the selection passes to the other chip and tomorrow becomes the 6th.
    c->edited();
    EXPECT_TRUE(pagePart("todayChip")->property("selected").toBool());
    EXPECT_EQ(pagePart("tomorrowChip")->property("day").toInt(), 6);

    click(pagePart("otherDateChip"));
    EXPECT_TRUE(ModalKit::instance()->topModal());
    ModalKit::instance()->closeTop();
    settle();

    // A memo has no time, so the whole card goes.
    c->changeKind(int(TaskType::memo));
    EXPECT_FALSE(pagePart("timeCard")->isVisible());
    Navigator::instance()->pop();
    QCoro::waitFor(shown);
}

TEST_F(TaskCreatePageTest, AiDraftFillsThePageAndShowsItsNotes)
{
    AiTaskDraft draft;
    draft.summary = QStringLiteral("小组汇报");
    draft.description = QStringLiteral("准备 10 分钟的幻灯片");
    draft.kind = TaskType::fixed;
    draft.startTime = at2025(3, 6, 14);
    draft.endTime = at2025(3, 6, 16);
    draft.reminderMinutes = 30;
    draft.priority = TaskPriority::high;
    draft.tags = {QStringLiteral("小组")};
    draft.location = QStringLiteral("图书馆研讨室 3");
    // The first step has a start and an end; the second has an end alone, which the page treats as
    // a single moment.
    draft.steps = {AiStepDraft{QStringLiteral("分工"), QStringLiteral("群里说好"), {}, at2025(3, 5, 9), at2025(3, 5, 10, 30)},
                   AiStepDraft{QStringLiteral("排练"), {}, QStringLiteral("宿舍"), std::nullopt, at2025(3, 6, 12)}};
    draft.notes = {QStringLiteral("时间写的是“周四下午”，按 3 月 6 日算")};
    compose.draft = draft;

    // The two lengths sit on either side of the limit that decides what the compose sheet is
    // given. With a title of 25 characters it gets the description; with 26 it gets the title
    // itself, without the blank in front.
    const QString twentyFive = QString(25, QChar(u'周'));
    const QString twentySix = QString(26, QChar(u'周'));
    auto shown = openNew(blank());
    settle();
    type("titleField", twentyFive);
    type("descriptionField", QStringLiteral("周四下午小组汇报"));
    // The sheet is closed without a draft this time, so the long title has to survive.
    compose.draft.reset();
    click(pagePart("aiButton"));
    ASSERT_TRUE(waitForState([this] { return compose.texts.size() == 1; }));
    EXPECT_EQ(compose.texts.at(0), QStringLiteral("周四下午小组汇报"));
    EXPECT_EQ(page()->summary(), twentyFive) << "no draft, no change";

    type("titleField", QStringLiteral(" ") + twentySix);
    compose.draft = draft;
    click(pagePart("aiButton"));
    ASSERT_TRUE(waitForState([this] { return compose.texts.size() == 2; }));
    EXPECT_EQ(compose.texts.at(1), twentySix);
    // The notes are shown once the draft has been filled in, so the alert also marks the moment
    // from which the fields can be checked.
    ASSERT_TRUE(waitForState([this] { return modalPart("alertTitle") != nullptr; }));
    EXPECT_EQ(modalText("alertTitle"),
              QStringLiteral("已填入，但有几处我替你改了：\n\n时间写的是“周四下午”，按 3 月 6 日算"));
    click(modalPart("alertAction0"));

    EXPECT_EQ(partText("titleField"), QStringLiteral("小组汇报"));
    EXPECT_EQ(partText("descriptionField"), QStringLiteral("准备 10 分钟的幻灯片"));
    EXPECT_EQ(partText("locationField"), QStringLiteral("图书馆研讨室 3"));
    EXPECT_TRUE(pagePart("subtaskCard")->isVisible());
    EXPECT_EQ(partText("subtaskCount"), QStringLiteral("2 步"));
    EXPECT_EQ(partText("priorityChip", "chipText"), QStringLiteral("优先级：高"));
    // The 30 minutes are counted back from the start, not the end: 14:00 gives 13:30.
    EXPECT_EQ(partText("timeSummary"), QStringLiteral("2025 年 3 月 6 日 14:00 开始 · 2025 年 3 月 6 日 16:00 结束 · "
                                                      "提醒 2025 年 3 月 6 日 13:30"));
    const Task& copy = page()->workingCopy();
    EXPECT_EQ(copy.reminderTime, at2025(3, 6, 13, 30));
    EXPECT_EQ(copy.tags, QStringList{QStringLiteral("小组")});
    ASSERT_EQ(copy.subtasks.size(), 2);
    EXPECT_EQ(copy.subtasks.at(1).location, QStringLiteral("宿舍"));
    click(pagePart("saveButton"));
    const std::optional<Task> saved = QCoro::waitFor(shown);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->type, TaskType::fixed);
    EXPECT_EQ(saved->summary, QStringLiteral("小组汇报"));
}

TEST_F(TaskCreatePageTest, ACourseNoLongerListedAndClearingIt)
{
    addScholarWithCourse(QStringLiteral("k1"), QStringLiteral("线性代数"));
    Task draft = blank();
    // An id the timetable does not have. The card still shows it as no longer listed, so the user
    // can see and replace it.
    draft.courseId = QStringLiteral("gone");
    auto shown = openNew(draft);
    settle();
    ASSERT_TRUE(pagePart("courseCard")->isVisible());
    EXPECT_EQ(partText("courseChip", "chipText"), QStringLiteral("课程：已不在课表里"));
    click(pagePart("courseChip"));
    // Row 0 stands for no course; the timetable's courses begin at row 1.
    ASSERT_TRUE(modalPart("sheetRow1"));
    // The draft's course is not among the rows, so the one that is there must not look chosen.
    EXPECT_EQ(findItem(modalPart("sheetRow1"), QStringLiteral("checkMark"))->isVisible(), false);
    click(modalPart("sheetRow1"));
    EXPECT_EQ(page()->workingCopy().courseId, QStringLiteral("k1"));
    EXPECT_EQ(partText("courseChip", "chipText"), QStringLiteral("课程：线性代数"));
    click(pagePart("courseChip"));
    ASSERT_TRUE(modalPart("sheetRow0"));
    EXPECT_TRUE(findItem(modalPart("sheetRow1"), QStringLiteral("checkMark"))->isVisible());
    click(modalPart("sheetRow0"));
    // Clearing leaves no id at all, which is not the same as an empty one.
    EXPECT_FALSE(page()->workingCopy().courseId.has_value());
    EXPECT_EQ(partText("courseChip", "chipText"), QStringLiteral("课程：未指定"));
    Navigator::instance()->pop();
    QCoro::waitFor(shown);
}

TEST_F(TaskCreatePageTest, AStepsTimeThroughTheDateSheet)
{
    Task draft = blank();
    // One step of each kind: a span of 90 minutes, a single moment, and one with no time yet.
    draft.subtasks = {SubTask(QStringLiteral("上课"), {}, {}, at2025(3, 4, 9), at2025(3, 4, 10, 30)),
                      SubTask(QStringLiteral("交表"), {}, QStringLiteral("教务处"), std::nullopt, at2025(3, 4, 9, 5)),
                      SubTask(QString(), QStringLiteral("随便"), {}, std::nullopt, std::nullopt)};
    auto shown = openNew(draft);
    settle();
    ASSERT_TRUE(pagePart("subtaskCard")->isVisible());
    EXPECT_EQ(partText("subtaskCount"), QStringLiteral("3 步"));
    QQuickItem* first = findItem(pagePart("subtaskRow0"), QStringLiteral("subtaskTime"));
    reveal(first);
    click(first);
    ASSERT_TRUE(modalPart("hourWheel"));
    EXPECT_EQ(modalPart("hourWheel")->property("currentIndex").toInt(), 9);
    // Only the hour is turned. The start goes from 9:00 to 14:00 and the end follows to keep the
    // 90 minutes, giving 15:30.
    modalPart("hourWheel")->setProperty("currentIndex", 14);
    click(modalPart("sheetConfirm"));
    // The reference is used up before the next edit, which may move the list's storage; the second
    // step is fetched anew for the same reason.
    const SubTask& span = page()->workingCopy().subtasks.at(0);
    EXPECT_EQ(span.startTime, at2025(3, 4, 14));
    EXPECT_EQ(span.endTime, at2025(3, 4, 15, 30));

    click(findItem(pagePart("subtaskRow1"), QStringLiteral("subtaskTime")));
    ASSERT_TRUE(modalPart("hourWheel"));
    modalPart("hourWheel")->setProperty("currentIndex", 14);
    // This step is at 9:05, so the minutes have to be turned back as well to reach 14:00.
    modalPart("minuteWheel")->setProperty("currentIndex", 0);
    click(modalPart("sheetConfirm"));
    const SubTask& moment = page()->workingCopy().subtasks.at(1);
    // A step with no start stays a moment: the time picked goes into its end and no start is made
    // up.
    EXPECT_FALSE(moment.startTime.has_value());
    EXPECT_EQ(moment.endTime, at2025(3, 4, 14));

    // A sheet answering after the page has closed changes nothing.
    click(findItem(pagePart("subtaskRow2"), QStringLiteral("subtaskTime")));
    ASSERT_TRUE(modalPart("hourWheel"));
    QPointer<TaskCreateController> c = page();
    // The page ends while its date sheet is still open. Closing the sheet below then brings the
    // sheet's answer to a page that is no longer there.
    c->exitWithoutSave();
    EXPECT_FALSE(QCoro::waitFor(shown));
    while (ModalKit::instance()->closeTop()) {
    }
    settle();
    EXPECT_EQ(Navigator::instance()->depth(), 1);
}

TEST_F(TaskCreatePageTest, PickingOpeningAndRemovingAttachments)
{
    const ScratchDir outside;
    const QString pdf = outside.file(QStringLiteral("讲义.pdf"));
    {
        // The block closes the file, so its bytes are on disk before the page copies it.
        QFile f(pdf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(2048, 'x'));
    }
    picker.files = {PickedFile{QStringLiteral("讲义.pdf"), pdf, 2048}};
    auto shown = openNew(blank());
    settle();
    QQuickItem* add = pagePart("addAttachmentRow");
    reveal(add);
    click(add);
    ASSERT_TRUE(waitForState([this] { return page()->workingCopy().attachments.size() == 1; }));
    // Holds on to the record itself, so its path can still be read after the page has let go of
    // it.
    const TaskAttachmentRef copied = page()->workingCopy().attachments.at(0);
    EXPECT_EQ(copied->name, QStringLiteral("讲义.pdf"));
    // The task refers to the page's own copy, not to the file the user picked.
    EXPECT_TRUE(copied->path.startsWith(taskAttachmentFolder()));
    EXPECT_EQ(partText("attachmentRow0", "attachmentName"), QStringLiteral("讲义.pdf"));

    // A tap hands the stored copy to the system.
    reveal(pagePart("attachmentRow0"));
    click(findItem(pagePart("attachmentRow0"), QStringLiteral("attachmentTap")));
    ASSERT_TRUE(waitForState([this] { return opener.opened.size() == 1; }));
    EXPECT_TRUE(opener.opened.at(0).startsWith(taskAttachmentFolder()));

    // A file that cannot be copied is named with why; the file picked with it is attached.
    const QString second = outside.file(QStringLiteral("第二份.pdf"));
    {
        QFile f(second);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("second");
    }
    // The first of these was never created and the second is sound, so one pick shows both
    // outcomes.
    picker.files = {PickedFile{QStringLiteral("没了.pdf"), outside.file(QStringLiteral("没了.pdf")), 10},
                    PickedFile{QStringLiteral("第二份.pdf"), second, 6}};
    click(pagePart("addAttachmentRow"));
    ASSERT_TRUE(waitForState([this] { return modalPart("alertTitle") != nullptr; }));
    EXPECT_EQ(modalText("alertTitle"), QStringLiteral("选择文件失败：没了.pdf：文件已经不在了"));
    click(modalPart("alertAction0"));
    ASSERT_EQ(page()->workingCopy().attachments.size(), 2);
    EXPECT_EQ(page()->workingCopy().attachments.at(1)->name, QStringLiteral("第二份.pdf"));
    // Back to one attachment, so the button of row 0 below acts on the first copy.
    page()->removeAttachment(1);

    // ✕ only lets go of the record; the copy stays in the folder.
    click(pagePart("removeAttachment0"));
    EXPECT_TRUE(page()->workingCopy().attachments.isEmpty());
    // True right after the removal, while the page is open. What becomes of the copy when the page
    // ends is checked in the next test.
    EXPECT_TRUE(QFileInfo::exists(copied->path));
    Navigator::instance()->pop();
    QCoro::waitFor(shown);
}

// A copy the page made lives on only in the task the page saves: discarding the draft (✕, a
// dismissal, the page closing while the file was still being picked) or letting go of the
// record before saving removes it from the attachment folder.
TEST_F(TaskCreatePageTest, CopiesTheResultDoesNotKeepLeaveTheAttachmentFolder)
{
    const ScratchDir outside;
    const QString source = outside.file(QStringLiteral("讲义.pdf"));
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("slides");
    }
    picker.files = {PickedFile{QStringLiteral("讲义.pdf"), source, 6}};
    enum class Close { save, exit, dismiss };
    struct Case {
        const char* name;
        bool letGoFirst;
        Close close;
        bool stays;
    };
    // The copy stays in just one case: the page saves and the record is still in the task at that
    // time.
    for (const Case& c : {Case{"saved", false, Close::save, true}, Case{"let go of, then saved", true, Close::save, false},
                          Case{"closed with ✕", false, Close::exit, false},
                          Case{"dismissed", false, Close::dismiss, false}}) {
        SCOPED_TRACE(c.name);
        auto shown = openNew(blank());
        settle();
        type("titleField", QStringLiteral("读讲义"));
        page()->pickAttachments();
        ASSERT_TRUE(waitForState([this] { return page()->workingCopy().attachments.size() == 1; }));
        // Kept as a text of its own, because the working copy goes away with the page.
        const QString copy = page()->workingCopy().attachments.at(0)->path;
        ASSERT_TRUE(QFileInfo::exists(copy));
        if (c.letGoFirst) {
            page()->removeAttachment(0);
            ASSERT_TRUE(page()->workingCopy().attachments.isEmpty());
        }
        switch (c.close) {
        case Close::save: ASSERT_TRUE(page()->saveAndExit()); break;
        case Close::exit: click(pagePart("exitButton")); break;
        case Close::dismiss: Navigator::instance()->pop(); break;
        }
        const std::optional<Task> result = QCoro::waitFor(shown);
        // Checked as soon as the result is there, so the page has to be done with its clean-up by
        // the time it answers.
        EXPECT_EQ(QFileInfo::exists(copy), c.stays);
        if (c.stays) {
            ASSERT_TRUE(result);
            ASSERT_EQ(result->attachments.size(), 1);
            EXPECT_EQ(result->attachments.at(0)->path, copy);
        }
        // Lets the old page finish leaving before the next round opens a new one.
        settle();
    }

    // The page goes while the student is still picking: the copy made afterwards goes too.
    const QDir folder(taskAttachmentFolder());
    // Not zero: the copy from the saved case is still there, so the check at the end compares
    // counts.
    const qsizetype before = folder.entryList(QDir::Files).size();
    QPromise<void> choosing;
    // The future handed to the picker belongs to a running promise, so the pick is held until
    // finish() is called.
    choosing.start();
    picker.gate = choosing.future();
    auto late = openNew(blank());
    settle();
    page()->pickAttachments();
    Navigator::instance()->pop();
    // The page answers without waiting for the pick, which is still held at the gate.
    EXPECT_FALSE(QCoro::waitFor(late));
    // Read before the gate opens, because finishing it may let the picker run on at once.
    const int answered = picker.answered;
    choosing.finish();
    ASSERT_TRUE(waitForState([&] { return picker.answered == answered + 1; }));
    // The copy runs on a worker thread; its end comes back through the event loop.
    for (int round = 0; round < 20; ++round) {
        // Waiting and handling events take turns, since an event may start more work on the pool
        // and that work may post another event; one pass could stop halfway.
        QThreadPool::globalInstance()->waitForDone(stateWaitMs());
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(QDir(taskAttachmentFolder()).entryList(QDir::Files).size(), before);
    // Later picks answer at once again.
    picker.gate.reset();
}

// Records from another device point outside this device's attachment folder: no thumbnail, no
// preview and no opening reads them.
TEST_F(TaskCreatePageTest, AttachmentsOutsideTheFolderAreNeverRead)
{
    const ScratchDir outside;
    // A real picture that could be read, so it is refused for where it lies and not because it is
    // missing.
    const QString picture = outside.file(QStringLiteral("别处.png"));
    QImage(8, 8, QImage::Format_RGB32).save(picture);
    // The counterpart inside the folder, which must get its thumbnail and open.
    const QString inside = attachmentImage(QStringLiteral("1_宿舍.png"));
    Task draft = blank();
    draft.attachments = {TaskAttachment::make(QStringLiteral("别处.png"), picture, 100),
                         TaskAttachment::make(QStringLiteral("宿舍.png"), inside, 100),
                         TaskAttachment::make(QStringLiteral("报告.docx"), QStringLiteral("/etc/passwd"), 100)};
    auto shown = openNew(draft);
    settle();
    const QVariantList rows = page()->attachments();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.at(0).toMap().value(QStringLiteral("thumbnail")).toString(), QString());
    EXPECT_TRUE(rows.at(1).toMap().value(QStringLiteral("thumbnail")).toString().endsWith(QStringLiteral("1_宿舍.png")));

    // An image and a document, since an image would go to the preview and a document to the
    // system's opener; both have to be stopped.
    for (int index : {0, 2}) {
        SCOPED_TRACE(index);
        page()->openAttachment(index);
        ASSERT_TRUE(waitForState([this] { return modalPart("alertTitle") != nullptr; }));
        // A path outside the folder is reported in the same words as a file that is gone.
        EXPECT_EQ(modalText("alertTitle"), QStringLiteral("打开附件失败：附件文件已不存在"));
        click(modalPart("alertAction0"));
    }
    EXPECT_TRUE(opener.opened.isEmpty());
    // Two levels are the root and this page; a preview would be the third.
    EXPECT_EQ(Navigator::instance()->depth(), 2) << "no preview was pushed";

    // An image in the folder opens in the preview.
    page()->openAttachment(1);
    ASSERT_TRUE(waitForState([] { return Navigator::instance()->depth() == 3; }));
    EXPECT_TRUE(Navigator::isFullscreenDialog(Navigator::instance()->currentItem()));
    Navigator::instance()->pop();
    settle();
    // With the preview popped, the task page is on top again and its controller can be reached.
    ASSERT_TRUE(page());
    page()->exitWithoutSave();
    QCoro::waitFor(shown);
}

TEST_F(TaskCreatePageTest, TheActionsMenuRenamesTheSharedRecordAndDeletes)
{
    // The name on disk carries a number that the record's name does not, so a rename that touched
    // the file would show.
    const QString stored = attachmentFile(QStringLiteral("7_report.final.pdf"), "pdf");
    Task draft = blank();
    draft.attachments = {TaskAttachment::make(QStringLiteral("report.final.pdf"), stored, 3),
                         TaskAttachment::make(QStringLiteral(".bashrc"), attachmentFile(QStringLiteral("8_.bashrc"), "rc"), 2)};
    auto shown = openNew(draft);
    settle();
    QQuickItem* row = findItem(pagePart("attachmentRow0"), QStringLiteral("attachmentTap"));
    reveal(row);
    click(row, Qt::RightButton);
    ASSERT_TRUE(modalPart("menuRow0"));
    click(modalPart("menuRow0"));
    ASSERT_TRUE(waitForState([this] { return modalPart("alertField") != nullptr; }));
    EXPECT_EQ(modalText("alertTitle"), QStringLiteral("重命名"));
    // The name is split at its last dot: "report.final.pdf" offers "report.final" and keeps
    // ".pdf".
    EXPECT_EQ(modalText("alertField"), QStringLiteral("report.final"));
    EXPECT_EQ(modalText("alertNote"), QStringLiteral("后缀 .pdf 会保留"));
    EXPECT_TRUE(modalPart("alertField")->hasActiveFocus());
    // The blanks are trimmed and the suffix is put back: "  notes " becomes "notes.pdf".
    modalPart("alertField")->setProperty("text", QStringLiteral("  notes "));
    click(modalPart("alertAction1"));
    // The page works on its own copy of the task, but the attachment entries in both point to the
    // same record, so the new name shows in the caller's draft as well.
    EXPECT_EQ(draft.attachments.at(0)->name, QStringLiteral("notes.pdf")) << "the record is shared with the draft";
    EXPECT_EQ(partText("attachmentRow0", "attachmentName"), QStringLiteral("notes.pdf"));
    EXPECT_TRUE(QFileInfo::exists(stored)) << "the stored file keeps its name";

    // Blanks, or the offered base unchanged, change nothing; a leading dot is no suffix.
    page()->renameAttachment(1);
    ASSERT_TRUE(waitForState([this] { return modalPart("alertField") != nullptr; }));
    // The only dot is the first character, so the whole name is offered and there is no suffix to
    // mention.
    EXPECT_EQ(modalText("alertField"), QStringLiteral(".bashrc"));
    EXPECT_FALSE(modalPart("alertNote")->isVisible());
    modalPart("alertField")->setProperty("text", QStringLiteral("   "));
    click(modalPart("alertAction1"));
    EXPECT_EQ(draft.attachments.at(1)->name, QStringLiteral(".bashrc"));
    page()->renameAttachment(0);
    ASSERT_TRUE(waitForState([this] { return modalPart("alertField") != nullptr; }));
    // Confirmed with the offered "notes" untouched; the suffix must not be added a second time.
    click(modalPart("alertAction1"));
    EXPECT_EQ(draft.attachments.at(0)->name, QStringLiteral("notes.pdf"));
    page()->renameAttachment(0);
    ASSERT_TRUE(waitForState([this] { return modalPart("alertField") != nullptr; }));
    modalPart("alertField")->setProperty("text", QStringLiteral("丢掉"));
    // Action 0 cancels and action 1 confirms, so the text typed just before is dropped.
    click(modalPart("alertAction0"));
    EXPECT_EQ(draft.attachments.at(0)->name, QStringLiteral("notes.pdf")) << "取消 changes nothing";

    // "删除" takes it out of the page only.
    click(findItem(pagePart("attachmentRow1"), QStringLiteral("attachmentTap")), Qt::RightButton);
    ASSERT_TRUE(modalPart("menuRow2"));
    click(modalPart("menuRow2"));
    ASSERT_EQ(page()->workingCopy().attachments.size(), 1);
    EXPECT_EQ(page()->workingCopy().attachments.at(0)->name, QStringLiteral("notes.pdf"));
    // The lists are separate though the records are shared: an entry taken out of the page's list
    // is still in the draft's.
    EXPECT_EQ(draft.attachments.size(), 2);
    Navigator::instance()->pop();
    QCoro::waitFor(shown);
}

TEST_F(TaskCreatePageTest, TheSheetFormLeavesThePageBelowInSight)
{
    // Taken before the page opens, because the page on top becomes the current item.
    QQuickItem* below = Navigator::instance()->currentItem();
    ASSERT_TRUE(below);
    Task step = blank();
    step.summary = QStringLiteral("查资料");
    auto shown = openTaskCreatePage(step, QStringLiteral("编辑子待办"), QStringLiteral("保存"), 0.86);
    settle();
    ASSERT_TRUE(page());
    EXPECT_EQ(partText("pageTitle"), QStringLiteral("编辑子待办"));
    // 0.86 of the 900 high window is 774, which leaves 126 above the sheet. The click at a height
    // of 40 further down therefore lands on the backdrop.
    EXPECT_NEAR(pagePart("surface")->height(), 900 * 0.86, 1.0);
    EXPECT_TRUE(pagePart("sheetBackdrop")->isVisible());
    EXPECT_TRUE(below->isVisible());
    // A tap on the backdrop above the sheet closes it with nothing.
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(240, 40));
    EXPECT_FALSE(QCoro::waitFor(shown));
    EXPECT_EQ(Navigator::instance()->depth(), 1);
    EXPECT_TRUE(below->isVisible());
}

TEST_F(TaskCreatePageTest, TheHomeHooksOpenThisPage)
{
    // Comes in through the home's hook instead of openTaskCreatePage and must end up on the same
    // page with the same kind of result.
    auto saved = HomeModUi::instance().createTask(blank(), QStringLiteral("新建待办"), QStringLiteral("新建"));
    settle();
    ASSERT_TRUE(page());
    EXPECT_EQ(Navigator::instance()->currentItem()->objectName(), QStringLiteral("taskCreatePage"));
    type("titleField", QStringLiteral("从分享来的"));
    click(pagePart("saveButton"));
    const std::optional<Task> result = QCoro::waitFor(saved);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->summary, QStringLiteral("从分享来的"));

    // The home hooks' compose sheet is the page's one.
    compose.draft = AiTaskDraft{};
    auto drafted = HomeModUi::instance().aiCompose(nullptr, QStringLiteral("分享的文字"), {});
    EXPECT_TRUE(QCoro::waitFor(drafted).has_value());
    EXPECT_EQ(compose.texts.last(), QStringLiteral("分享的文字"));
}

TEST_F(TaskCreatePageTest, RendersFullAndAsASheetInLightAndDark)
{
    const QString photo = attachmentImage(QStringLiteral("2_白板.png"));
    // 1.5 MB of real content, the same size as its record below gives.
    const QString doc = attachmentFile(QStringLiteral("3_实验指导书.pdf"), QByteArray(1536 * 1024, 'x'));
    addScholarWithCourse(QStringLiteral("k1"), QStringLiteral("大学物理实验"));
    Task full = blank();
    full.summary = QStringLiteral("物理实验报告");
    full.description = QStringLiteral("数据处理用最小二乘法，附误差分析");
    full.location = QStringLiteral("物理楼 214");
    // The kind is applied first and the times are set after it, so the times written here are the
    // ones that stand.
    full.applyKind(TaskType::fixed);
    full.startTime = at2025(3, 5, 14);
    full.endTime = at2025(3, 5, 16);
    full.repeatEndsTime = at2025(3, 5, 0);
    full.reminderEnabled = true;
    full.reminderTime = at2025(3, 5, 13, 30);
    full.courseId = QStringLiteral("k1");
    full.priority = TaskPriority::high;
    full.tags = {QStringLiteral("实验"), QStringLiteral("物理")};
    full.subtasks = {SubTask(QStringLiteral("整理数据"), QStringLiteral("表格三张"), QStringLiteral("宿舍"), at2025(3, 5, 9),
                             at2025(3, 5, 10, 30)),
                     SubTask(QStringLiteral("写结论"), {}, {}, std::nullopt, at2025(3, 5, 12))};
    full.attachments = {TaskAttachment::make(QStringLiteral("白板.png"), photo, 5300),
                        TaskAttachment::make(QStringLiteral("实验指导书.pdf"), doc, 1536 * 1024)};
    Task memo = blank();
    memo.summary = QStringLiteral("借书清单");
    memo.description = QStringLiteral("《数值分析》《概率论与数理统计》");
    memo.applyKind(TaskType::memo);

    struct Shot {
        const char* name;
        const Task* task;
        // The share of the window's height the sheet takes; empty opens the full page.
        std::optional<double> factor;
    };
    const Shot shots[] = {{"full", &full, std::nullopt}, {"sheet", &full, 0.86}, {"memo", &memo, std::nullopt}};
    const QDir dir(QDir(screenshotDir()).filePath(QStringLiteral("task_create")));
    ASSERT_TRUE(dir.mkpath(QStringLiteral(".")));
    for (const Shot& shot : shots) {
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(std::string(shot.name) + (dark ? " dark" : " light"));
            // Set before the page opens, so it is built in the scheme it is drawn in.
            SystemColors::instance()->setDark(dark);
            auto shown = openTaskCreatePage(*shot.task, QStringLiteral("新建待办"), QStringLiteral("新建"), shot.factor);
            settle();
            const QImage image = window->grabWindow();
            ASSERT_FALSE(image.isNull());
            std::set<QRgb> colours;
            // Looks at every fifth pixel in both directions and stops at 30 colours. A blank or
            // half-drawn page has a handful, so 20 is enough to tell that text and cards were
            // drawn.
            for (int y = 0; y < image.height() && colours.size() < 30; y += 5) {
                for (int x = 0; x < image.width() && colours.size() < 30; x += 5) {
                    colours.insert(image.pixel(x, y));
                }
            }
            EXPECT_GE(colours.size(), 20u) << "looks empty";
            // The names come out as "full-light.png" or "sheet-dark.png".
            EXPECT_TRUE(image.save(dir.filePath(QStringLiteral("%1-%2.png").arg(QLatin1String(shot.name), dark ? "dark" : "light"))));
            // Both forms of the full task get a second picture of their lower part; the memo has
            // no steps, tags or attachments to show there.
            if (shot.task == &full) {
                // The end of the page: steps, tags and attachments.
                QQuickItem* scroller = pagePart("scroller");
                ASSERT_TRUE(scroller);
                // The lowest scroll position, or 0 when the content is shorter than the view.
                scroller->setProperty("contentY", std::max(0.0, scroller->property("contentHeight").toDouble() - scroller->height()));
                settle();
                EXPECT_TRUE(window->grabWindow().save(
                    dir.filePath(QStringLiteral("%1-end-%2.png").arg(QLatin1String(shot.name), dark ? "dark" : "light"))));
            }
            Navigator::instance()->pop();
            // The page's chain ends before the next shot, so each one starts from the root page
            // alone.
            QCoro::waitFor(shown);
        }
    }
}

}  // namespace
