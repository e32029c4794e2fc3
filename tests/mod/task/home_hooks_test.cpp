#include "../../common/test_time_scale.h"
#include "common/data_folder.h"
#include "database/memory_secure_store.h"
#include "design/unsaved_input.h"
#include "mod/ai/ai_config.h"
#include "mod/database_mod_ext.h"
#include "mod/focus/focus_runtime.h"
#include "mod/option_controller.h"
#include "mod/task/attachment_helper.h"
#include "mod/task/flow_controller.h"
#include "mod/task/task_box_writes.h"
#include "mod/task/task_controller.h"
#include "mod/task/task_reminder.h"
#include "page/desktop/home_mod_hooks.h"
#include "page/desktop/home_mod_ui.h"
#include "platform/todo_widget_action_center.h"
#include "recording_notifications.h"
#include "task_test_support.h"
#include "tutorial/tutorial_router.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Stands in for the user: writes down every dialogue and answers from a script. A sheet may be
// kept open until the test's clock passes ten minutes.
class ScriptedUi final : public HomeModUi {
public:
    struct Shown {
        QString kind;
        QString title;
        QString subtitle;  // the sheet's subtitle, the alert's and menu's message
        QStringList labels;
        QStringList details;
    };
    QList<Shown> shown;
    std::deque<QVariant> sheetAnswers;           // missing: dismissed
    std::deque<std::optional<int>> menuAnswers;  // missing: dismissed
    bool holdSheet = false;
    // The panel stays open until the test's clock passes ten minutes.
    bool holdPanel = false;
    bool saveCreated = true;
    QList<Task> drafts;
    QList<QStringList> composeImages;
    std::optional<AiTaskDraft> composeAnswer;
    QObject root;

    QPointer<QObject> context() override { return QPointer<QObject>(&root); }
    bool isMounted(const QPointer<QObject>& context) override { return !context.isNull(); }

    QCoro::Task<void> alert(QString title, QString message, QString button) override
    {
        shown.append({QStringLiteral("alert"), title, message, {button}, {}});
        co_return;
    }
    QCoro::Task<QVariant> sheet(QList<BriselSheetOption> options, QString title, QString subtitle) override
    {
        Shown s{QStringLiteral("sheet"), title, subtitle, {}, {}};
        for (const BriselSheetOption& o : options) {
            s.labels.append(o.label);
            s.details.append(o.detail);
        }
        shown.append(s);
        if (holdSheet) {
            co_await delay(600s);
        }
        if (sheetAnswers.empty()) {
            co_return QVariant();
        }
        const QVariant answer = sheetAnswers.front();
        sheetAnswers.pop_front();
        co_return answer;
    }
    QCoro::Task<std::optional<int>> menu(QStringList labels, QString title, QString message) override
    {
        shown.append({QStringLiteral("menu"), title, message, labels, {}});
        if (menuAnswers.empty()) {
            co_return std::nullopt;
        }
        const std::optional<int> answer = menuAnswers.front();
        menuAnswers.pop_front();
        co_return answer;
    }
    QCoro::Task<void> panel(QString title, QString subtitle, QVariantList body, QString primaryLabel) override
    {
        Shown s{QStringLiteral("panel"), title, subtitle, {}, {}};
        for (const QVariant& row : body) {
            const QVariantMap map = row.toMap();
            s.labels.append(map.value(QStringLiteral("label")).toString() + map.value(QStringLiteral("note")).toString());
            s.details.append(map.value(QStringLiteral("value")).toString());
        }
        if (!primaryLabel.isEmpty()) {
            s.labels.append(primaryLabel);
        }
        shown.append(s);
        if (holdPanel) {
            co_await delay(600s);
        }
    }
    QCoro::Task<std::optional<Task>> createTask(Task draft, QString title, QString actionLabel) override
    {
        shown.append({QStringLiteral("create"), title, {}, {actionLabel}, {}});
        drafts.append(draft);
        if (!saveCreated) {
            co_return std::nullopt;
        }
        draft.status = TaskStatus::running;
        co_return draft;
    }
    QCoro::Task<std::optional<AiTaskDraft>> aiCompose(QPointer<QObject>, QString text, QStringList images) override
    {
        shown.append({QStringLiteral("compose"), text, {}, images, {}});
        composeImages.append(images);
        co_return composeAnswer;
    }

    QStringList kinds() const
    {
        QStringList out;
        for (const Shown& s : shown) {
            out << s.kind;
        }
        return out;
    }
};

class HomeHooksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::install(&clock);
        TimerSource::install(&timers);
        Locator::reset();
        TaskReminder::reset();
        TaskReminder::setService(&notifications);
        home.reset(new ScratchDir);
        savedHome = qgetenv("HOME");
        qputenv("HOME", home->path().toUtf8());
        registerStore(run.start());
        Locator::put(std::make_unique<TaskList>(), SharedTags::taskList);
        Locator::put(std::make_unique<DateTimeHolder>(), SharedTags::taskListLastUpdate);
        HomeModUi::install(&ui);
        AiConfig::instance().reset();
        AiConfig::instance().setSecureStore(std::make_shared<MemorySecureStore>());
    }
    void TearDown() override
    {
        hooks.dispose();
        TaskBoxWrites::flush(2s);
        HomeModUi::install(nullptr);
        FocusRuntime::set(FocusRunState::idle);
        TodoWidgetActionCenter::instance().setCurrent(std::nullopt);
        AiConfig::instance().reset();
        Locator::reset();
        TaskReminder::setService(nullptr);
        TaskReminder::reset();
        qputenv("HOME", savedHome);
        TimerSource::install(nullptr);
        Clock::install(nullptr);
    }

    void aiReady()
    {
        AiConfig& config = AiConfig::instance();
        runTask(config.load());
        runTask(config.setEnabled(true));
        runTask(config.setApiKey(QStringLiteral("sk-test-0123456789")));
        ASSERT_TRUE(config.isReady());
    }
    QString file(const QString& name, const QByteArray& bytes = "data")
    {
        const QString path = home->path() + QStringLiteral("/src_") + QString::number(++files) + QLatin1Char('_') + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    SharedItem fileItem(const QString& name) { return SharedItem{{}, file(name), name, {}}; }
    static SharedItem textItem(const QString& text) { return SharedItem{text, {}, {}, {}}; }
    // Lets the dropped files' copies land (they run on a worker thread), then the 260 ms wait
    // before the share sheet pass.
    void pass()
    {
        // Each finished copy is handed back through the event loop, and the next one starts then.
        for (int round = 0; round < 20; ++round) {
            QThreadPool::globalInstance()->waitForDone(stateWaitMs());
            QCoreApplication::processEvents();
        }
        timers.advance(300ms);
    }
    QStringList copiesInFolder() const
    {
        return QDir(dataFolderOfHome(home->path()) + QStringLiteral("/task_attachments")).entryList(QDir::Files);
    }
    TaskList& list() { return Locator::find<TaskList>(SharedTags::taskList); }

    const DateTime now = DateTime::local(2025, 3, 7, 9, 5);
    ManualClock clock{now};
    ManualTimerSource timers{clock};
    RecordingNotifications notifications;
    std::unique_ptr<ScratchDir> home;
    QByteArray savedHome;
    DbRun run;
    ScriptedUi ui;
    int files = 0;
    int tabSwitches = 0;
    HomeModHooks hooks{[this] { ++tabSwitches; }, [](int) {}};
};

TEST(HomeHooksText, ShareSummary)
{
    struct Case {
        QString text;
        int files;
        QString expected;
    };
    const Case cases[] = {
        {{}, 0, QStringLiteral("没有可识别的内容")},
        {QStringLiteral("  \n"), 0, QStringLiteral("没有可识别的内容")},
        {QStringLiteral("hi"), 2, QStringLiteral("收到 2 个文件 与 一段文字")},
        {QStringLiteral("hi"), 0, QStringLiteral("收到 一段文字")},
        {{}, 1, QStringLiteral("收到 1 个文件")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HomeModHooks::_shareSummary(c.text, c.files), c.expected) << c.text.toStdString() << c.files;
    }
}

TEST(HomeHooksText, TaskLine)
{
    struct Case {
        TaskType type;
        DateTime end;
        QString expected;
    };
    const Case cases[] = {
        {TaskType::memo, DateTime::local(2025, 3, 7, 9, 5), QStringLiteral("备忘 · 无时间")},
        {TaskType::deadline, DateTime::local(2025, 3, 7, 9, 5), QStringLiteral("截止 · 3月7日 09:05")},
        {TaskType::fixed, DateTime::local(2025, 12, 31, 23, 59), QStringLiteral("活动 · 12月31日 23:59")},
        {TaskType::fixedlegacy, DateTime::local(2025, 1, 1, 0, 0), QStringLiteral("日程 · 1月1日 00:00")},
        {TaskType::remind, DateTime::local(2025, 10, 9, 7, 30), QStringLiteral("提醒 · 10月9日 07:30")},
    };
    for (const Case& c : cases) {
        Task task(c.end, c.end, c.end);
        task.type = c.type;
        EXPECT_EQ(HomeModHooks::_taskLine(task), c.expected);
    }
}

TEST_F(HomeHooksTest, TutorialTargetsSwitchTabs)
{
    QList<int> tabs;
    int tasks = 0;
    HomeModHooks wired([&] { ++tasks; }, [&](int i) { tabs.append(i); });
    wired.start();
    for (int target = 0; target <= 4; ++target) {
        TutorialRouter::instance().open(TutorialTarget(target));
    }
    wired.dispose();
    EXPECT_EQ(tasks, 1);
    EXPECT_EQ(tabs, (QList<int>{0, 2, 4, 4}));
}

// A drop during a focus run shows nothing; 3 s after the run stops the sheet comes up.
TEST_F(HomeHooksTest, DropDuringFocusWaitsForTheRunToStop)
{
    FocusRuntime::set(FocusRunState::running);
    hooks.handleShared({fileItem(QStringLiteral("a.pdf"))});
    timers.advance(10s);
    EXPECT_TRUE(ui.shown.isEmpty());
    EXPECT_EQ(tabSwitches, 0);
    FocusRuntime::set(FocusRunState::idle);
    timers.advance(1900ms);  // the next look is at 12 s
    EXPECT_TRUE(ui.shown.isEmpty());
    timers.advance(100ms);
    pass();
    ASSERT_EQ(ui.kinds(), QStringList{QStringLiteral("sheet")});
    EXPECT_EQ(ui.shown[0].title, QStringLiteral("分享到 Miravet"));
    EXPECT_EQ(ui.shown[0].subtitle, QStringLiteral("收到 1 个文件"));
    EXPECT_EQ(ui.shown[0].labels, (QStringList{QStringLiteral("新建待办"), QStringLiteral("添加到已有待办")}));
    EXPECT_EQ(ui.shown[0].details, (QStringList{QStringLiteral("把分享的内容做成一条新待办"),
                                                QStringLiteral("作为附件与描述追加到某条待办上")}));
    EXPECT_EQ(tabSwitches, 1);
}

TEST_F(HomeHooksTest, AThirdFileWhileTheSheetIsOpenIsIgnored)
{
    ui.holdSheet = true;
    ui.sheetAnswers.push_back(int(_ShareTarget::create));
    hooks.handleShared({fileItem(QStringLiteral("a.pdf")), fileItem(QStringLiteral("b.pdf"))});
    pass();
    ASSERT_EQ(ui.kinds(), QStringList{QStringLiteral("sheet")});
    EXPECT_TRUE(hooks.isShareBusy());
    hooks.handleShared({fileItem(QStringLiteral("c.pdf"))});
    timers.advance(600s);
    ASSERT_EQ(ui.drafts.size(), 1);
    QStringList names;
    for (const TaskAttachmentRef& a : ui.drafts[0].attachments) {
        names << a->name;
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("a.pdf"), QStringLiteral("b.pdf")}));
    EXPECT_FALSE(hooks.isShareBusy());
    EXPECT_EQ(ui.kinds(), (QStringList{QStringLiteral("sheet"), QStringLiteral("create")}));
}

TEST_F(HomeHooksTest, AnUnreadableShareSaysSoWithoutSwitchingTabs)
{
    hooks.handleShared({SharedItem{{}, home->path() + QStringLiteral("/gone.pdf"), QStringLiteral("gone.pdf"), {}}});
    pass();
    ASSERT_EQ(ui.kinds(), QStringList{QStringLiteral("alert")});
    EXPECT_EQ(ui.shown[0].title, QStringLiteral("这个分享读不出来"));
    EXPECT_EQ(ui.shown[0].subtitle,
              QStringLiteral("对方应用没有把1 个文件的读取权限给过来（gone.pdf）。\n可以先把它保存到相册/文件里，再从 Miravet 里添加。"));
    EXPECT_EQ(ui.shown[0].labels, QStringList{QStringLiteral("知道了")});
    EXPECT_EQ(tabSwitches, 0);

    ui.shown.clear();
    hooks.handleShared({SharedItem{QStringLiteral("  "), {}, {}, QStringLiteral("unreadable")}});
    hooks.handleShared({SharedItem{QStringLiteral(" "), {}, {}, {}}});
    pass();
    ASSERT_EQ(ui.shown.size(), 2);
    EXPECT_TRUE(ui.shown[0].subtitle.contains(QStringLiteral("（一个文件）")));
    EXPECT_EQ(ui.shown[1].subtitle, QStringLiteral("没有收到可用的文字或文件。"));
    EXPECT_EQ(tabSwitches, 0);
}

// A file that reads fine but that this device's attachment folder will not take (here a file
// stands where the folder belongs) is not blamed on the other app: the alert says the copy was
// not stored, and what to do.
TEST_F(HomeHooksTest, ACopyTheAttachmentFolderRefusesIsNotBlamedOnTheOtherApp)
{
    const QString folder = dataFolderOfHome(home->path()) + QStringLiteral("/task_attachments");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).path()));
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    hooks.handleShared({fileItem(QStringLiteral("讲义.pdf"))});
    pass();
    ASSERT_EQ(ui.kinds(), QStringList{QStringLiteral("alert")});
    EXPECT_EQ(ui.shown[0].title, QStringLiteral("文件没能存进来"));
    EXPECT_TRUE(ui.shown[0].subtitle.startsWith(QStringLiteral("无法写入磁盘，附件没有存进来。请检查磁盘后再试。")))
        << ui.shown[0].subtitle.toStdString();
    EXPECT_TRUE(ui.shown[0].subtitle.endsWith(QStringLiteral("没存进来的文件：讲义.pdf")));
    EXPECT_FALSE(ui.shown[0].subtitle.contains(QStringLiteral("读取权限")));
    EXPECT_EQ(tabSwitches, 0);
}

// The AI question comes from 12 characters on, and only when the helper is on with a key.
TEST_F(HomeHooksTest, TextLengthAndReadinessDecideTheAiQuestion)
{
    const QString eleven = QStringLiteral("周五交实验报告给张老师");
    const QString twelve = QStringLiteral("周五交实验报告给张老师!");
    ASSERT_EQ(eleven.size(), 11);
    ASSERT_EQ(twelve.size(), 12);
    struct Case {
        QString text;
        bool ready;
        bool asked;
    };
    const Case cases[] = {{twelve, false, false}, {eleven, true, false}, {twelve, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + (c.ready ? " ready" : " not ready"));
        if (c.ready) {
            aiReady();
        }
        ui.shown.clear();
        ui.drafts.clear();
        ui.sheetAnswers = {int(_ShareTarget::create)};
        ui.menuAnswers = {1};  // 直接新建
        hooks.handleShared({textItem(QStringLiteral("  ") + c.text + QStringLiteral("\n"))});
        pass();
        const QStringList expected = c.asked ? QStringList{QStringLiteral("sheet"), QStringLiteral("menu"), QStringLiteral("create")}
                                             : QStringList{QStringLiteral("sheet"), QStringLiteral("create")};
        ASSERT_EQ(ui.kinds(), expected);
        if (c.asked) {
            EXPECT_EQ(ui.shown[1].title, QStringLiteral("要用 AI 整理这条分享吗？"));
            EXPECT_EQ(ui.shown[1].subtitle, c.text);
            EXPECT_EQ(ui.shown[1].labels, (QStringList{QStringLiteral("AI 整理成待办"), QStringLiteral("直接新建")}));
        }
        ASSERT_EQ(ui.drafts.size(), 1);
        EXPECT_EQ(ui.drafts[0].summary, c.text);
        EXPECT_EQ(ui.drafts[0].endTime, DateTime::local(2025, 3, 7, 23, 59));
        EXPECT_EQ(ui.drafts[0].startTime, DateTime::local(2025, 3, 7, 23, 59));
    }
    // The saved task joins the list.
    EXPECT_EQ(list().count(), 3);
}

TEST_F(HomeHooksTest, ALongTextIsCutInTheQuestionAndTheDraftKeepsTheTextAsDescription)
{
    aiReady();
    const QString text = QString(70, QChar(u'字'));
    ui.sheetAnswers = {int(_ShareTarget::create)};
    ui.menuAnswers = {0};
    AiTaskDraft draft;
    draft.summary = QStringLiteral("整理后的标题");
    ui.composeAnswer = draft;
    hooks.handleShared({textItem(text)});
    pass();
    ASSERT_EQ(ui.kinds(), (QStringList{QStringLiteral("sheet"), QStringLiteral("menu"), QStringLiteral("compose"),
                                       QStringLiteral("create")}));
    EXPECT_EQ(ui.shown[1].subtitle, QString(60, QChar(u'字')) + QStringLiteral("…"));
    EXPECT_TRUE(ui.composeImages[0].isEmpty());
    EXPECT_EQ(ui.drafts[0].summary, QStringLiteral("整理后的标题"));
    EXPECT_EQ(ui.drafts[0].description, text);
}

// A picture with the helper ready: the picture question comes first; "只存附件，不上传" skips the
// text question and opens the new-task page with the picture attached.
TEST_F(HomeHooksTest, APictureAsksTheImageQuestionFirst)
{
    aiReady();
    ui.sheetAnswers = {int(_ShareTarget::create)};
    ui.menuAnswers = {1};
    hooks.handleShared({textItem(QStringLiteral("这是一段足够长的分享文字，超过十二个字")), fileItem(QStringLiteral("板书.PNG"))});
    pass();
    ASSERT_EQ(ui.kinds(), (QStringList{QStringLiteral("sheet"), QStringLiteral("menu"), QStringLiteral("create")}));
    EXPECT_EQ(ui.shown[1].title, QStringLiteral("要用 AI 识别这张图吗？"));
    EXPECT_EQ(ui.shown[1].subtitle, QStringLiteral("图片会发送给你配置的模型服务商进行识别。\n选只存附件会只将图作为附件。"));
    EXPECT_EQ(ui.shown[1].labels, (QStringList{QStringLiteral("AI 识别图中内容"), QStringLiteral("只存附件，不上传")}));
    ASSERT_EQ(ui.drafts[0].attachments.size(), 1);
    EXPECT_EQ(ui.drafts[0].attachments[0]->name, QStringLiteral("板书.PNG"));
    EXPECT_TRUE(QFile::exists(ui.drafts[0].attachments[0]->path));
    EXPECT_EQ(list().count(), 1);

    // "AI 识别图中内容": the compose sheet gets the picture.
    ui.shown.clear();
    ui.sheetAnswers = {int(_ShareTarget::create)};
    ui.menuAnswers = {0};
    hooks.handleShared({fileItem(QStringLiteral("x.jpeg"))});
    pass();
    ASSERT_EQ(ui.kinds(), (QStringList{QStringLiteral("sheet"), QStringLiteral("menu"), QStringLiteral("compose"),
                                       QStringLiteral("create")}));
    ASSERT_EQ(ui.composeImages.last().size(), 1);
    EXPECT_TRUE(ui.composeImages.last()[0].endsWith(QStringLiteral("_x.jpeg")));
}

// An outside name never leads the copy out of the attachment folder.
TEST_F(HomeHooksTest, ADroppedNameIsStoredInsideTheFolder)
{
    ui.sheetAnswers = {int(_ShareTarget::create)};
    SharedItem item = fileItem(QStringLiteral("x"));
    item.name = QStringLiteral("../x");
    hooks.handleShared({item});
    pass();
    ASSERT_EQ(ui.drafts.size(), 1);
    ASSERT_EQ(ui.drafts[0].attachments.size(), 1);
    const QString folder = QDir(dataFolderOfHome(home->path()) + QStringLiteral("/task_attachments")).canonicalPath();
    const QFileInfo stored(ui.drafts[0].attachments[0]->path);
    EXPECT_EQ(stored.canonicalPath(), folder);
    EXPECT_TRUE(stored.fileName().endsWith(QStringLiteral("_x")));
    EXPECT_FALSE(QFile::exists(home->path() + QStringLiteral("/Documents/x")));
}

// A dropped file is copied at once; when nothing takes the copy in the end (the sheet or the
// new-task page dismissed, or the file left out of the task), the copy goes again.
TEST_F(HomeHooksTest, ACopyThatNothingTakesIsRemoved)
{
    hooks.handleShared({fileItem(QStringLiteral("a.pdf"))});
    pass();
    ASSERT_EQ(ui.kinds(), QStringList{QStringLiteral("sheet")});
    EXPECT_TRUE(copiesInFolder().isEmpty()) << "the sheet was dismissed";

    ui.shown.clear();
    ui.sheetAnswers = {int(_ShareTarget::create)};
    ui.saveCreated = false;
    hooks.handleShared({fileItem(QStringLiteral("b.pdf"))});
    pass();
    ASSERT_EQ(ui.kinds(), (QStringList{QStringLiteral("sheet"), QStringLiteral("create")}));
    EXPECT_TRUE(copiesInFolder().isEmpty()) << "the new-task page was dismissed";

    ui.shown.clear();
    ui.sheetAnswers = {int(_ShareTarget::attach)};
    hooks.handleShared({fileItem(QStringLiteral("c.pdf"))});
    pass();
    ASSERT_EQ(ui.kinds(), (QStringList{QStringLiteral("sheet"), QStringLiteral("panel")}));
    EXPECT_TRUE(copiesInFolder().isEmpty()) << "there was no task to attach to";

    ui.shown.clear();
    ui.sheetAnswers = {int(_ShareTarget::create)};
    ui.saveCreated = true;
    hooks.handleShared({fileItem(QStringLiteral("d.pdf"))});
    pass();
    ASSERT_EQ(ui.drafts.size(), 2);
    const QStringList kept = copiesInFolder();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(kept[0].endsWith(QStringLiteral("_d.pdf")));
    ASSERT_EQ(list().count(), 1);
    EXPECT_TRUE(QFile::exists(list().at(0).attachments.at(0)->path)) << "a saved task keeps its copy";
}

// Dropped files are the student's input until a task holds them: while the share sheet is open the
// window's close has them to ask about, and a discard (its "放弃并退出", the end of the program)
// removes their copies. Once appended to an open task they are nobody's unsaved input: a discard
// while the confirmation is still shown keeps the task's copy.
TEST_F(HomeHooksTest, DroppedFilesAreUnsavedInputUntilATaskHoldsThem)
{
    ui.holdSheet = true;
    hooks.handleShared({fileItem(QStringLiteral("a.pdf"))});
    pass();
    ASSERT_EQ(ui.kinds(), QStringList{QStringLiteral("sheet")});
    ASSERT_EQ(copiesInFolder().size(), 1);
    EXPECT_TRUE(UnsavedInput::any()) << "the window's close asks about the dropped file";
    UnsavedInput::discardAll();
    EXPECT_TRUE(copiesInFolder().isEmpty()) << "the discarded drop leaves no copy";
    timers.advance(600s);
    EXPECT_FALSE(hooks.isShareBusy());
    EXPECT_FALSE(UnsavedInput::any());

    Task t(now + 1h, now, now);
    t.uid = QStringLiteral("a");
    t.updatedAt = now - 1h;  // last changed before the attaching
    t.summary = QStringLiteral("实验");
    list().add(t);
    ui.shown.clear();
    ui.holdSheet = false;
    ui.holdPanel = true;
    ui.sheetAnswers = {int(_ShareTarget::attach), QStringLiteral("a")};
    hooks.handleShared({fileItem(QStringLiteral("b.pdf"))});
    pass();
    ASSERT_EQ(ui.kinds(), (QStringList{QStringLiteral("sheet"), QStringLiteral("sheet"), QStringLiteral("panel")}));
    EXPECT_FALSE(UnsavedInput::any());
    UnsavedInput::discardAll();
    ASSERT_EQ(list().at(0).attachments.size(), 1);
    EXPECT_TRUE(QFile::exists(list().at(0).attachments.at(0)->path)) << "the task keeps its copy";
    timers.advance(600s);
    EXPECT_FALSE(hooks.isShareBusy());
}

// A drop is the student's input from the moment its files start copying: the window's close in
// the middle of a long copy asks first, and the end of the program (the discard, then the copies
// still running stopped) leaves none of the drop's copies behind and shows nothing more. The
// pipe stands for a file so large that its copy still runs when the window is closed.
TEST_F(HomeHooksTest, AnEndWhileDroppedFilesAreCopiedLeavesNoCopyBehind)
{
    const QString lecture = home->path() + QStringLiteral("/lecture.mp4");
    ASSERT_EQ(::mkfifo(QFile::encodeName(lecture).constData(), 0600), 0);
    int writer = -1;
    const auto closeWriter = qScopeGuard([&writer] {
        if (writer >= 0) {
            ::close(writer);
        }
    });
    hooks.handleShared({fileItem(QStringLiteral("notes.txt")), SharedItem{{}, lecture, QStringLiteral("lecture.mp4"), {}}});
    // The pipe's other end opens once the second copy reads it, after the first file was copied.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        writer = ::open(QFile::encodeName(lecture).constData(), O_WRONLY | O_NONBLOCK);
        return writer >= 0;
    }, stateWaitMs()));
    ASSERT_TRUE(QTest::qWaitFor([this] { return copiesInFolder().size() == 2; }, stateWaitMs()));
    EXPECT_TRUE(UnsavedInput::any()) << "the window's close asks about the files being copied";

    UnsavedInput::discardAll();
    abandonCopiesInFlight();
    ::close(std::exchange(writer, -1));
    QThreadPool::globalInstance()->waitForDone(stateWaitMs());
    [[maybe_unused]] const bool ended = QTest::qWaitFor([this] { return !hooks.isShareBusy(); }, stateWaitMs());
    EXPECT_TRUE(copiesInFolder().isEmpty()) << copiesInFolder().join(u' ').toStdString();
    timers.advance(600s);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ui.shown.isEmpty()) << "a discarded drop asks nothing more";
    EXPECT_FALSE(hooks.isShareBusy());
    EXPECT_FALSE(UnsavedInput::any());
    EXPECT_EQ(tabSwitches, 0);
}

TEST_F(HomeHooksTest, AttachingOffersTheFirstFifteenOpenTasks)
{
    for (int i = 0; i < 20; ++i) {
        Task t(now + std::chrono::hours(20 - i), now, now);
        t.uid = QStringLiteral("t%1").arg(i);
        t.updatedAt = now - std::chrono::hours(1);  // last changed before the attaching
        t.summary = i == 19 ? QStringLiteral("  ") : QStringLiteral("任务%1").arg(i);
        list().add(t);
    }
    Task done(now, now, now);
    done.uid = QStringLiteral("done");
    done.status = TaskStatus::completed;
    list().add(done);
    ui.sheetAnswers = {int(_ShareTarget::attach), QStringLiteral("t18")};
    hooks.handleShared({textItem(QStringLiteral("补充说明"))});
    pass();
    ASSERT_EQ(ui.kinds(), (QStringList{QStringLiteral("sheet"), QStringLiteral("sheet"), QStringLiteral("panel")}));
    const ScriptedUi::Shown& pick = ui.shown[1];
    EXPECT_EQ(pick.title, QStringLiteral("添加到哪条待办"));
    EXPECT_EQ(pick.subtitle, QStringLiteral("按截止时间排序，只列出前 15 条"));
    ASSERT_EQ(pick.labels.size(), 15);
    EXPECT_EQ(pick.labels[0], QStringLiteral("(无标题)"));  // t19 ends first
    EXPECT_EQ(pick.labels[1], QStringLiteral("任务18"));
    EXPECT_EQ(pick.details[0], QStringLiteral("截止 · 3月7日 10:05"));

    // The blank description becomes the shared text alone.
    const auto& tasks = list().items();
    const auto t18 = std::find_if(tasks.begin(), tasks.end(), [](const Task& t) { return t.uid == QStringLiteral("t18"); });
    ASSERT_NE(t18, tasks.end());
    EXPECT_EQ(t18->description, QStringLiteral("补充说明"));
    EXPECT_EQ(t18->updatedAt, now + 260ms);  // after the wait before the sheet
    EXPECT_EQ(ui.shown[2].title, QStringLiteral("已添加到待办"));
    EXPECT_EQ(ui.shown[2].labels, (QStringList{QStringLiteral("待办"), QStringLiteral("附件"), QStringLiteral("好")}));
    EXPECT_EQ(ui.shown[2].details, (QStringList{QStringLiteral("任务18"), QStringLiteral("共 0 个")}));
}

TEST_F(HomeHooksTest, AttachingAppendsToAnExistingDescriptionAndAttachments)
{
    Task t(now + 1h, now, now);
    t.uid = QStringLiteral("a");
    t.summary = QStringLiteral("实验");
    t.description = QStringLiteral(" 旧的说明 ");
    t.attachments.append(TaskAttachment::make(QStringLiteral("old.pdf"), QStringLiteral("/x/old.pdf"), 3));
    list().add(t);
    ui.sheetAnswers = {int(_ShareTarget::attach), QStringLiteral("a")};
    hooks.handleShared({textItem(QStringLiteral(" 新的 ")), fileItem(QStringLiteral("n.pdf"))});
    pass();
    const Task& after = list().at(0);
    EXPECT_EQ(after.description, QStringLiteral("旧的说明\n新的"));
    ASSERT_EQ(after.attachments.size(), 2);
    EXPECT_EQ(after.attachments[1]->name, QStringLiteral("n.pdf"));
    EXPECT_EQ(ui.shown.last().details, (QStringList{QStringLiteral("实验"), QStringLiteral("共 2 个")}));
    EXPECT_EQ(ui.shown[1].subtitle, QStringLiteral("进行中的排在前面；同组按截止时间由近到远"));

    // Nothing open: the panel says so.
    list().assign({});
    ui.shown.clear();
    ui.sheetAnswers = {int(_ShareTarget::attach)};
    hooks.handleShared({textItem(QStringLiteral("x"))});
    pass();
    ASSERT_EQ(ui.kinds(), (QStringList{QStringLiteral("sheet"), QStringLiteral("panel")}));
    EXPECT_EQ(ui.shown[1].title, QStringLiteral("没有可添加的待办"));
    EXPECT_EQ(ui.shown[1].subtitle, QStringLiteral("当前没有进行中的待办"));
    EXPECT_EQ(ui.shown[1].labels, QStringList{QStringLiteral("先新建一条，下次分享时再选添加到已有待办。")});
}

// "velkaro://todo/create" ends on the new-task page; the saved task joins the list. A second
// action while the first is handled is taken up afterwards.
TEST_F(HomeHooksTest, ToDoActionsOpenTheTaskTabAndTheNewTaskPage)
{
    hooks.start();
    TodoWidgetActionCenter& center = TodoWidgetActionCenter::instance();
    center.dispatch(TodoWidgetAction::create);
    EXPECT_FALSE(center.current().has_value());
    EXPECT_EQ(tabSwitches, 1);
    EXPECT_TRUE(hooks.isWidgetActionBusy());
    center.dispatch(TodoWidgetAction::openList);
    EXPECT_TRUE(center.current().has_value());
    EXPECT_TRUE(ui.shown.isEmpty());
    pass();
    ASSERT_EQ(ui.kinds(), QStringList{QStringLiteral("create")});
    EXPECT_EQ(ui.shown[0].title, QStringLiteral("新建待办"));
    EXPECT_EQ(ui.shown[0].labels, QStringList{QStringLiteral("新建")});
    EXPECT_EQ(ui.drafts[0].type, TaskType::deadline);
    EXPECT_EQ(list().count(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(tabSwitches, 2);
    EXPECT_FALSE(center.current().has_value());
    EXPECT_FALSE(hooks.isWidgetActionBusy());

    // Closed without saving: nothing is added.
    ui.saveCreated = false;
    center.dispatch(TodoWidgetAction::create);
    pass();
    EXPECT_EQ(ui.drafts.size(), 2);
    EXPECT_EQ(list().count(), 1);
}

// A click on a reminder ("velkaro://todo/task?uid=…"): the task tab, and the task handed to
// its page once (without a navigator here the page itself cannot open).
TEST_F(HomeHooksTest, AClickedReminderTakesItsTaskToTheTaskTab)
{
    list().assign({reminderTask(QStringLiteral("t1"), QStringLiteral("交报告"), DateTime::local(2030, 1, 1, 10, 0))});
    hooks.start();
    TodoWidgetActionCenter& center = TodoWidgetActionCenter::instance();
    center.dispatchOpenTask({QStringLiteral("t1"), QStringLiteral("s1")});
    EXPECT_EQ(tabSwitches, 1);
    EXPECT_FALSE(center.current().has_value());
    pass();
    EXPECT_FALSE(center.takeTaskToOpen().has_value());
    EXPECT_FALSE(hooks.isWidgetActionBusy());
    EXPECT_TRUE(ui.shown.isEmpty());
}

TEST_F(HomeHooksTest, ALinkTheProgramStartedWithOpensTheNewTaskPageAfterTheFirstFrame)
{
    // The link is read before the desktop frame exists: it waits in the center.
    TodoWidgetActionCenter& center = TodoWidgetActionCenter::instance();
    center.dispatch(TodoWidgetAction::create);
    hooks.start();
    pass();
    EXPECT_EQ(center.current(), TodoWidgetAction::create);
    EXPECT_TRUE(ui.shown.isEmpty());
    hooks.afterFirstFrame();
    EXPECT_EQ(tabSwitches, 1);
    EXPECT_FALSE(center.current().has_value());
    pass();
    ASSERT_EQ(ui.kinds(), QStringList{QStringLiteral("create")});
    EXPECT_EQ(list().count(), 1);
}

// The to-do page is built when its tab is first shown; the task and period controllers (the
// reminders, the deadline pass and their ticks) start with the home whichever tab is on screen.
TEST_F(HomeHooksTest, TheTaskControllersStartWithTheHome)
{
    ASSERT_EQ(Locator::tryFind<TaskController>(), nullptr);
    hooks.start();
    TaskController* tasks = Locator::tryFind<TaskController>();
    ASSERT_NE(tasks, nullptr);
    EXPECT_NE(Locator::tryFind<FlowController>(), nullptr);
    // The page's own registration later finds the same controller.
    EXPECT_EQ(&TaskController::registerController(std::make_unique<TaskController>()), tasks);
}

TEST_F(HomeHooksTest, AnEmptyRememberedAccountIsBackFilled)
{
    ScholarHolder scholar;
    scholar.value().username = QStringLiteral("3200100001");
    scholar.value().password = QStringLiteral("pw");
    Option option;
    auto controller = std::make_unique<OptionController>(option, &scholar, nullptr, &*run.db);
    Locator::put(std::move(controller), OptionController::locatorTag);
    hooks.start();
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
    }
    const Tuple<QString, QString> remembered = runTask(DatabaseModExt::rememberedAccount(*run.db));
    EXPECT_EQ(remembered.item1, QStringLiteral("3200100001"));
    EXPECT_EQ(remembered.item2, QStringLiteral("pw"));

    // One remembered already: left as it is, also 3 s later.
    scholar.value().username = QStringLiteral("3200100002");
    timers.advance(3s);
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(runTask(DatabaseModExt::rememberedAccount(*run.db)).item1, QStringLiteral("3200100001"));
}

}  // namespace
