/*
 * Connects the home screen to what reaches it from outside: task alarms, shared files and text,
 * to-do widget actions and the tutorial's jumps. start() subscribes and notes what was already
 * waiting, afterFirstFrame() handles the waiting alarm and action once there is a page stack, and
 * dispose() unsubscribes. Shares and widget actions run as detached coroutines, each kind behind
 * its own busy flag. Both ask about unsaved input before they switch tabs. Files copied for a
 * share are registered as unsaved input until a task has them or they are removed.
 */
#include "page/desktop/home_mod_hooks.h"

#include "utils/dev_log.h"
#include "utils/disk_trouble.h"

#include "database/database_helper.h"
#include "design/modal_kit.h"
#include "design/navigator.h"
#include "design/unsaved_input.h"
#include "engine/engine.h"
#include "mod/ai/ai_config.h"
#include "mod/ai/ai_image.h"
#include "mod/database_mod_ext.h"
#include "mod/focus/focus_runtime.h"
#include "mod/option_controller.h"
#include "mod/task/attachment_helper.h"
#include "mod/task/do_not_disturb.h"
#include "mod/task/flow_controller.h"
#include "mod/task/task_alarm_center.h"
#include "mod/task/task_controller.h"
#include "model/shared_values.h"
#include "model/task.h"
#include "model/task_attachment_path.h"
#include "page/desktop/home_mod_ui.h"
#include "page/task/task_detail.h"
#include "platform/desktop_notify.h"
#include "tutorial/tutorial_entry.h"
#include "tutorial/tutorial_router.h"
#include "utils/locator.h"
#include "utils/nothing_to_do.h"
#include "utils/run_detached.h"

#include <QFile>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <utility>

using namespace std::chrono_literals;

namespace {

// The alarm as a desktop alert (toast, and the alert voice when chosen); its answer is not needed.
QCoro::Task<void> ringAlarm(ChannelRegistry* channels, QString title, QString body)
{
    const bool shown = co_await DesktopNotify::ding(body, title, channels);
    Q_UNUSED(shown);
}

// Adds a saved task to the live list and brings the list, its store and its observers up to date.
void addSavedTask(Task task)
{
    auto& list = Locator::find<TaskList>(SharedTags::taskList);
    list.add(std::move(task));
    TaskController& controller = TaskController::ensureRegistered();
    controller.updateDeadlineList();
    controller.updateDeadlineListTime();
    // Comes last, so that observers are told once the deadline data matches the new list.
    list.refresh();
}

QCoro::Task<void> backfillRememberedAccount(DatabaseHelper* db, QString username, QString password)
{
    const Tuple<QString, QString> remembered = co_await DatabaseModExt::rememberedAccount(*db);
    // Even one filled field counts as a remembered account and is left alone. This is what lets
    // the backfill be started more than once.
    if (!remembered.item1.isEmpty() || !remembered.item2.isEmpty()) {
        co_return;
    }
    co_await DatabaseModExt::rememberAccount(*db, username, password);
}

QCoro::Task<void> migrateAsyncRefresh(DatabaseHelper* db)
{
    co_await DatabaseModExt::migrateAsyncRefreshDefault(*db);
}

const QString kLogTag = QStringLiteral("[Miravet]");

}  // namespace

// Either callback may be empty; each is tested before it is called.
HomeModHooks::HomeModHooks(std::function<void()> goToTasks, TabSwitcher switchTab, QObject* parent)
    : QObject(parent)
    , m_goToTasks(std::move(goToTasks))
    , m_switchTab(std::move(switchTab))
{
}

void HomeModHooks::start()
{
    m_started = true;
    _startTaskServices();
    // Dropping the old connection first keeps a second start() from handling every alarm twice.
    // The widget connection below follows the same rule.
    disconnect(m_alarmConnection);
    m_alarmConnection = connect(&TaskAlarmCenter::current(), &HolderBase::changed, this, &HomeModHooks::_onAlarm);
    TodoWidgetActionCenter& actions = TodoWidgetActionCenter::instance();
    disconnect(m_widgetActionConnection);
    m_widgetActionConnection =
        connect(&actions, &TodoWidgetActionCenter::currentChanged, this, &HomeModHooks::_onTodoWidgetAction);
    actions.setListening(true);
    const QList<SharedItem> initial = ShareReceiver::getInitial();
    if (!initial.isEmpty()) {
        handleShared(initial);
    }
    // An alarm set before the connection was made raises no signal for it, and _onAlarm() needs a
    // page stack, so its presence is only noted here and handled after the first frame. The widget
    // action at the end of start() is treated the same way.
    m_alarmAfterFirstFrame = TaskAlarmCenter::current().value().has_value();
    runDetached([] { return DoNotDisturb::restoreIfStale(); }, kLogTag);
    _migrateOnce();
    _backfillRememberedAccount();
    // A second try after three seconds reaches an account that was not yet filled in at the first.
    // If the first try stored one, this one finds it and writes nothing.
    m_backfillTimer = TimerSource::instance().singleShot(3s, [] { _backfillRememberedAccount(); });
    _wireTutorialRouter();
    m_widgetActionAfterFirstFrame = actions.current().has_value();
}

void HomeModHooks::afterFirstFrame()
{
    if (m_alarmAfterFirstFrame) {
        // Cleared before the call, so a repeated afterFirstFrame() does not handle the same alarm
        // again.
        m_alarmAfterFirstFrame = false;
        _onAlarm();
    }
    _promptTutorialIntro();
    if (m_widgetActionAfterFirstFrame) {
        m_widgetActionAfterFirstFrame = false;
        _onTodoWidgetAction();
    }
}

void HomeModHooks::_wireTutorialRouter()
{
    // Copies, not this: the router keeps its handler for the life of the process.
    const std::function<void()> goToTasks = m_goToTasks;
    const TabSwitcher switchTab = m_switchTab;
    TutorialRouter::instance().setHandler([goToTasks, switchTab](TutorialTarget target) {
        const int index = int(target);
        if (index == 0) {
            if (goToTasks) {
                goToTasks();
            }
        } else if (switchTab) {
            // Target 0 went to the task list above; target 1 opens tab 0, target 2 opens tab 2,
            // and any other opens tab 4.
            switchTab(index == 1 ? 0 : index == 2 ? 2 : 4);
        }
    });
}

void HomeModHooks::_promptTutorialIntro()
{
    // Only with the store the answer is kept in: without it the invitation could never be
    // marked as handled and would come back at every start.
    QQuickItem* stack = Navigator::instance()->stackView();
    if (!stack || !Locator::isRegistered<DatabaseHelper>(QStringLiteral("db"))) {
        return;
    }
    // The prompt runs detached and may outlast the stack, so it gets a guarded pointer.
    QPointer<QObject> context(stack);
    runDetached([context] { return promptTutorialIntroOnce(context); }, QStringLiteral("[tutorial]"));
}

// Undoes the subscriptions of start() and forgets the noted alarm and action, so a late
// afterFirstFrame() does not replay them. Dropping the timer handle gives up the second backfill.
void HomeModHooks::dispose()
{
    m_started = false;
    disconnect(m_alarmConnection);
    disconnect(m_widgetActionConnection);
    TodoWidgetActionCenter::instance().setListening(false);
    m_alarmAfterFirstFrame = false;
    m_widgetActionAfterFirstFrame = false;
    m_backfillTimer.reset();
}

ChannelRegistry* HomeModHooks::notificationChannels() const
{
    // A registry set on this object wins over the engine's. With neither there is null, and the
    // caller rings nothing.
    if (m_notificationChannels) {
        return m_notificationChannels;
    }
    Engine* engine = Engine::current();
    return engine ? &engine->channels() : nullptr;
}

void HomeModHooks::_onAlarm()
{
    const std::optional<Task>& alarm = TaskAlarmCenter::current().value();
    // Without a page stack the alarm stays in the centre, where afterFirstFrame() can still find
    // it.
    if (!alarm || !Navigator::instance()->hasStack()) {
        return;
    }
    QString title = alarm->summary.trimmed();
    if (title.isEmpty()) {
        title = QStringLiteral("待办提醒");
    }
    QString body = alarm->description.trimmed();
    if (body.isEmpty()) {
        body = QStringLiteral("Miravet 提醒你处理这条待办");
    }
    if (ChannelRegistry* channels = notificationChannels()) {
        // Title and body are copied into the coroutine, because the alarm they came from is
        // cleared right below while the alert may still be waiting.
        runDetached([channels, title, body]() { return ringAlarm(channels, title, body); },
                    QStringLiteral("[Miravet]"));
    }
    // The notice is handed on: the centre is free for the next alarm.
    TaskAlarmCenter::setCurrent(std::nullopt);
}

bool HomeModHooks::_isFocusRunning()
{
    return FocusRuntime::isRunning();
}

void HomeModHooks::handleShared(const QList<SharedItem>& items)
{
    // The detached work may begin after these hooks have gone, so it checks the pointer and owns a
    // copy of the items.
    QPointer<HomeModHooks> self(this);
    const QList<SharedItem> copy = items;
    runDetached([self, copy]() -> QCoro::Task<void> {
        if (!self) {
            return nothingToDo();
        }
        return self->_handleShared(copy);
    }, kLogTag);
}

QCoro::Task<void> HomeModHooks::_handleShared(QList<SharedItem> items)
{
    // One share dialogue at a time: items that come while another is open are not taken up.
    if (items.isEmpty() || m_shareBusy) {
        co_return;
    }
    // During a focus session nothing is shown. The items join one queue, and the first of them
    // starts a timer that looks every three seconds whether the session has ended.
    if (_isFocusRunning()) {
        m_pendingShares.append(items);
        if (!m_pendingSharesTimer) {
            m_pendingSharesTimer =
                TimerSource::instance().repeating(std::chrono::seconds(3), [this] { _onPendingSharesTick(); });
        }
        co_return;
    }
    emit sharedReceived(items);
    m_shareBusy = true;
    QPointer<HomeModHooks> self(this);
    // The exception is kept so that the busy flag is cleared on failure too; otherwise no later
    // share would be handled. It is then passed on to the detached runner.
    std::exception_ptr failure;
    try {
        co_await _shareDialogue(items);
    } catch (...) {
        failure = std::current_exception();
    }
    // The hooks may have been destroyed while the dialogue was open.
    if (self) {
        self->m_shareBusy = false;
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void HomeModHooks::_onPendingSharesTick()
{
    if (_isFocusRunning()) {
        return;
    }
    // The timer ends and the queue is emptied before the items are handed on, so everything
    // gathered during the session comes up as one dialogue and a new session starts a fresh queue.
    m_pendingSharesTimer.reset();
    const QList<SharedItem> pending = std::exchange(m_pendingShares, {});
    if (!pending.isEmpty()) {
        handleShared(pending);
    }
}

namespace {

// Removes the copies a share made that nothing took in the end (the user dismissed the sheet or
// the page, or left them out of the task): no record would ever point at them again. Only files
// in this device's attachment folder are touched.
void removeUnusedShareCopies(const QList<TaskAttachment>& copied, const TaskAttachmentList& kept = {})
{
    for (const TaskAttachment& copy : copied) {
        // Matched by path and not by object, because a task holds attachment objects of its own.
        // Empty references are passed over. With no kept list every copy counts as unused.
        const bool used = std::any_of(kept.cbegin(), kept.cend(), [&copy](const TaskAttachmentRef& a) {
            return a && a->path == copy.path;
        });
        if (used) {
            continue;
        }
        // A copy that input kept for the next start names stays for it.
        if (const std::optional<QString> file = resolveTaskAttachmentPath(copy.path); file && !UnsavedInput::keeps(*file)) {
            QFile::remove(*file);
        }
    }
}

}  // namespace

HomeModHooks::~HomeModHooks()
{
    // The registry was given this object's address by holdShareCopies(), so it must be taken out
    // before the object goes.
    UnsavedInput::remove(this);
}

// Replaces the whole held list and brings the registration in line with it. An empty list only
// lets go of the files; deleting them is up to removeUnusedShareCopies().
void HomeModHooks::holdShareCopies(const QList<TaskAttachment>& copies, bool copying)
{
    m_heldShareCopies = copies;
    m_shareCopying = copying;
    if (!hasUnsavedInput()) {
        UnsavedInput::remove(this);
    } else {
        UnsavedInput::add(this);
    }
}

void HomeModHooks::discardUnsaved()
{
    // The list is emptied as it is taken, so the same copies are not removed a second time.
    removeUnusedShareCopies(std::exchange(m_heldShareCopies, {}));
    m_shareCopying = false;
    // The dialogue may be suspended at this moment. It looks at this flag after its waits and ends
    // without touching the removed files.
    m_shareDiscarded = true;
    UnsavedInput::remove(this);
}

Task HomeModHooks::_newDraftTask()
{
    // One reading of the clock gives both the time and the date, so they cannot fall on two sides
    // of midnight.
    const DateTime now = Clock::now();
    Task task(now, DateTime::fromDateAndTime(now.date(), QTime(0, 0)), now);
    task.reset();
    return task;
}

// Copies the shared files first, then asks where they should go, and ends in a new or an existing
// task. Each wait can see the copies discarded or the hooks destroyed, so `discarded()` is asked
// before the dialogue goes on with them. Every way out up to the saved task must either give the
// copies to a task or remove them.
QCoro::Task<void> HomeModHooks::_shareDialogue(QList<SharedItem> items)
{
    HomeModUi& ui = HomeModUi::instance();
    const QString oneFile = QStringLiteral("一个文件");
    QString text;
    QList<TaskAttachment> copied;
    QStringList unreadable;
    // Files this device's disk would not take (full, read-only): not the other app's doing.
    QStringList refused;
    int refusal = 0;
    // Held from the first copy until a task has them or they are let go of, however this
    // dialogue ends. A discard meanwhile removed them and ends it.
    const QPointer<HomeModHooks> holder(this);
    const auto discarded = [holder] { return !holder || holder->m_shareDiscarded; };
    const bool copying = std::any_of(items.cbegin(), items.cend(), [](const SharedItem& item) {
        return item.kind != QLatin1String("unreadable") && !item.path.isEmpty();
    });
    // Reset before anything is held, or a discard of an earlier share would end this one at its
    // first check.
    m_shareDiscarded = false;
    holdShareCopies({}, copying);
    // Runs on every exit, exceptions included, so the registration cannot outlast the dialogue. It
    // reaches the hooks through the guarded pointer because they may be gone by then.
    const auto release = qScopeGuard([holder] {
        if (holder) {
            holder->holdShareCopies({});
        }
    });
    for (const SharedItem& item : items) {
        // Only the first item with text that is not blank supplies the text; later texts are
        // passed over.
        if (text.isEmpty() && !item.text.trimmed().isEmpty()) {
            text = item.text.trimmed();
        }
        if (item.kind == QLatin1String("unreadable")) {
            unreadable.append(item.name.isEmpty() ? oneFile : item.name);
        } else if (!item.path.isEmpty()) {
            const QString name = item.name.isEmpty() ? QStringLiteral("分享的文件") : item.name;
            std::optional<FileSystemException> failure;
            const std::optional<TaskAttachment> attachment = co_await copyToAttachments(item.path, name, &failure);
            if (discarded()) {
                if (attachment) {
                    // A discard removes only the copies that were held. This one finished during
                    // the wait and was not yet among them, so it is removed here.
                    removeUnusedShareCopies({*attachment});
                }
                co_return;
            }
            if (attachment) {
                copied.append(*attachment);
                // Renewed after each copy, so that a discard during the next copy finds all the
                // earlier ones. The flag says that copying still goes on.
                holder->holdShareCopies(copied, true);
            } else if (failure && failure->refusedByDisk()) {
                refused.append(item.name.isEmpty() ? oneFile : item.name);
                // Holds the code of the last refused file, which is the one the messages explain.
                refusal = failure->osError();
            } else {
                unreadable.append(item.name.isEmpty() ? oneFile : item.name);
            }
        }
    }
    // Copying is over: the registration now rests on the copies alone.
    holdShareCopies(copied);

    if (text.isEmpty() && copied.isEmpty()) {
        const QPointer<QObject> context = ui.context();
        // Nothing usable arrived, so the reason is shown if there is a page to show it on. A
        // refusal by this device's disk takes precedence over files that could not be read.
        if (!ui.isMounted(context)) {
            co_return;
        }
        QString title = QStringLiteral("这个分享读不出来");
        QString message = QStringLiteral("没有收到可用的文字或文件。");
        if (!refused.isEmpty()) {
            title = QStringLiteral("文件没能存进来");
            message = DiskTrouble::attachmentNotCopied(refusal) + QStringLiteral("\n没存进来的文件：") +
                      refused.join(QStringLiteral("、"));
        } else if (!unreadable.isEmpty()) {
            message = QStringLiteral("对方应用没有把%1 个文件的读取权限给过来（%2）。\n可以先把它保存到相册/文件里，再从 Miravet 里添加。")
                          .arg(unreadable.size())
                          .arg(unreadable.first());
        }
        const QString button = QStringLiteral("知道了");
        co_await ui.alert(title, message, button);
        co_return;
    }

    // The tab switch closes the pages open over the home: a draft there is asked about first.
    const bool mayLeave = co_await UnsavedInput::mayClose();
    // Asked before `mayLeave`, because after a discard there are no copies left to deal with,
    // whatever the answer was.
    if (discarded()) {
        co_return;
    }
    // The user keeps the open draft, so the share is given up together with its copies.
    if (!mayLeave) {
        removeUnusedShareCopies(copied);
        co_return;
    }
    if (m_goToTasks) {
        m_goToTasks();
    }
    co_await delay(260ms);
    if (discarded()) {
        co_return;
    }
    // Fetched only after the tab switch and the pause, since the switch closes pages and an
    // earlier context might belong to one of them.
    const QPointer<QObject> context = ui.context();
    if (!context) {
        removeUnusedShareCopies(copied);
        co_return;
    }
    QString subtitle = _shareSummary(text, int(copied.size()));
    if (!unreadable.isEmpty()) {
        subtitle += QStringLiteral("（有 %1 个文件读不出来，已跳过）").arg(unreadable.size());
    }
    if (!refused.isEmpty()) {
        subtitle += QStringLiteral("（有 %1 个文件没能存进来：%2，已跳过）").arg(refused.size()).arg(DiskTrouble::cause(refusal));
    }
    const QList<BriselSheetOption> options{
        {QStringLiteral("新建待办"), QStringLiteral("把分享的内容做成一条新待办"), {}, int(_ShareTarget::create)},
        {QStringLiteral("添加到已有待办"), QStringLiteral("作为附件与描述追加到某条待办上"), {}, int(_ShareTarget::attach)},
    };
    const QString sheetTitle = QStringLiteral("分享到 Miravet");
    const QVariant choice = co_await ui.sheet(options, sheetTitle, subtitle);
    if (discarded()) {
        co_return;
    }
    // A dismissed sheet gives no value. This is tested before toInt(), which would turn it into 0
    // and could pass it off as a choice.
    if (!choice.isValid() || choice.isNull() || !ui.isMounted(context)) {
        removeUnusedShareCopies(copied);
        co_return;
    }
    if (choice.toInt() == int(_ShareTarget::attach)) {
        // Lets go of the copies at the moment the task has them. The confirmation panel that
        // follows may stay open for long, and a discard in that time must not delete files the
        // task now points at.
        const std::function<void()> placed = [holder] {
            if (holder) {
                holder->holdShareCopies({});
            }
        };
        const bool attached = co_await _attachToExistingTask(context, text, copied, placed);
        if (!attached) {
            removeUnusedShareCopies(copied);
        }
        co_return;
    }

    Task task = _newDraftTask();
    const QDate today = Clock::now().date();
    // The new task is due today at 23:59, with start and end alike; the user or the AI draft can
    // change that before it is saved.
    task.startTime = DateTime::fromDateAndTime(today, QTime(23, 59));
    task.endTime = task.startTime;
    task.repeatEndsTime = DateTime::fromDateAndTime(today, QTime(0, 0));
    task.summary = text;
    task.attachments.clear();
    for (const TaskAttachment& attachment : copied) {
        task.attachments.append(std::make_shared<TaskAttachment>(attachment));
    }

    QStringList images;
    for (const TaskAttachment& attachment : copied) {
        // Only paths that look like images are offered to the AI; other files are still attached.
        if (AiImage::looksLikeImage(attachment.path)) {
            images.append(attachment.path);
        }
    }
    bool imageAnswer = false;
    if (!images.isEmpty()) {
        imageAnswer = co_await _askUseAiForImage(context);
    }
    if (imageAnswer) {
        const std::optional<AiTaskDraft> draft = co_await ui.aiCompose(context, text, images);
        // No draft means the composing gave nothing; the task then goes to the page as it was
        // prepared above.
        if (draft) {
            draft->applyTo(task);
            // When the draft leaves the description blank, the shared text goes there, so that the
            // original wording is not lost.
            if (task.description.trimmed().isEmpty() && !text.isEmpty()) {
                task.description = text;
            }
        }
    } else if (text.size() >= 12 && copied.isEmpty()) {
        // Asked only for text of at least 12 UTF-16 units that came without copied files. A share
        // with an image therefore never gets two AI questions, even when the first was declined.
        const std::optional<bool> useAi = co_await _askUseAi(context, text);
        if (useAi.value_or(false)) {
            const QStringList noImages;
            const std::optional<AiTaskDraft> draft = co_await ui.aiCompose(context, text, noImages);
            if (draft) {
                draft->applyTo(task);
                if (task.description.trimmed().isEmpty()) {
                    task.description = text;
                }
            }
        }
    }

    const QString pageTitle = QStringLiteral("新建待办");
    const QString pageAction = QStringLiteral("新建");
    const std::optional<Task> saved = co_await ui.createTask(task, pageTitle, pageAction);
    // A task that comes back marked as deleted counts as not saved, so its files go as well.
    if (!saved || saved->status == TaskStatus::deleted) {
        removeUnusedShareCopies(copied);
        co_return;
    }
    // Let go first: the saved task now decides which files stay, and a discard must not reach
    // them.
    holdShareCopies({});
    // The user may have taken attachments out on the page. Of three copies with two still in the
    // saved task, the third is deleted.
    removeUnusedShareCopies(copied, saved->attachments);
    addSavedTask(*saved);
}

// Gives no value when the AI is not set up or the menu was dismissed, true for the first entry and
// false for the second. The caller treats no value like false.
QCoro::Task<std::optional<bool>> HomeModHooks::_askUseAi(QPointer<QObject> context, QString text)
{
    AiConfig& config = AiConfig::instance();
    co_await config.load();
    if (!config.isReady()) {
        co_return std::nullopt;
    }
    // Text of up to 60 units is shown whole; 61 units become the first 60 and an ellipsis.
    const QString message = text.size() > 60 ? text.left(60) + QStringLiteral("…") : text;
    const QStringList labels{QStringLiteral("AI 整理成待办"), QStringLiteral("直接新建")};
    const QString title = QStringLiteral("要用 AI 整理这条分享吗？");
    const std::optional<int> answer = co_await HomeModUi::instance().menu(labels, title, message);
    Q_UNUSED(context);
    if (!answer) {
        co_return std::nullopt;
    }
    co_return *answer == 0;
}

QCoro::Task<bool> HomeModHooks::_askUseAiForImage(QPointer<QObject> context)
{
    AiConfig& config = AiConfig::instance();
    co_await config.load();
    if (!config.isReady()) {
        co_return false;
    }
    const QStringList labels{QStringLiteral("AI 识别图中内容"), QStringLiteral("只存附件，不上传")};
    const QString title = QStringLiteral("要用 AI 识别这张图吗？");
    const QString message = QStringLiteral("图片会发送给你配置的模型服务商进行识别。\n选只存附件会只将图作为附件。");
    const std::optional<int> answer = co_await HomeModUi::instance().menu(labels, title, message);
    Q_UNUSED(context);
    // Compares the optional itself: a dismissed menu holds no value, which is not equal to 0, so
    // an image is sent only after an explicit choice.
    co_return answer == 0;
}

// The result decides who owns the files: on false the caller deletes the copies, on true the
// chosen task refers to them. False must therefore not be returned once the attachments have been
// added.
QCoro::Task<bool> HomeModHooks::_attachToExistingTask(QPointer<QObject> context, QString text,
                                                      QList<TaskAttachment> attachments,
                                                      std::function<void()> placed)
{
    HomeModUi& ui = HomeModUi::instance();
    auto& list = Locator::find<TaskList>(SharedTags::taskList);
    std::vector<const Task*> candidates;
    for (const Task& task : list.items()) {
        if (task.status != TaskStatus::deleted && task.status != TaskStatus::completed) {
            candidates.push_back(&task);
        }
    }
    // Running tasks come first, then the earlier end time. A running task due on Friday stands
    // before a waiting one due on Monday of the same week. Equal tasks keep their order in the
    // list.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Task* a, const Task* b) {
        const bool aRunning = a->status == TaskStatus::running;
        const bool bRunning = b->status == TaskStatus::running;
        if (aRunning != bRunning) {
            return aRunning;
        }
        return a->endTime < b->endTime;
    });
    if (candidates.empty()) {
        const QString title = QStringLiteral("没有可添加的待办");
        const QString subtitle = QStringLiteral("当前没有进行中的待办");
        const QVariantList body{ModalKit::panelNote(QStringLiteral("先新建一条，下次分享时再选添加到已有待办。"))};
        const QString noButton;
        co_await ui.panel(title, subtitle, body, noButton);
        co_return false;
    }
    const QString untitled = QStringLiteral("(无标题)");
    QList<BriselSheetOption> options;
    // The limit applies after sorting, so the 15 shown are the first by that order; the subtitle
    // says so when there are more.
    for (size_t i = 0; i < candidates.size() && i < 15; ++i) {
        const Task& task = *candidates[i];
        const QString summary = task.summary.trimmed();
        // The uid is the option's value because, unlike a pointer or a position, it still
        // identifies the task if the list changes while the sheet is open.
        options.append({summary.isEmpty() ? untitled : summary, _taskLine(task), {}, task.uid});
    }
    const QString subtitle = candidates.size() > 15 ? QStringLiteral("按截止时间排序，只列出前 15 条")
                                                    : QStringLiteral("进行中的排在前面；同组按截止时间由近到远");
    candidates.clear();  // the list may change while the sheet is open
    const QString sheetTitle = QStringLiteral("添加到哪条待办");
    const QVariant choice = co_await ui.sheet(options, sheetTitle, subtitle);
    if (!choice.isValid() || choice.isNull() || !ui.isMounted(context)) {
        co_return false;
    }
    const QString uid = choice.toString();
    auto& tasks = list.items();
    // Looked up afresh in the live list; a task that vanished in the meantime makes the whole
    // attempt fail before anything is changed.
    const auto found = std::find_if(tasks.begin(), tasks.end(), [&](const Task& t) { return t.uid == uid; });
    if (found == tasks.end()) {
        co_return false;
    }
    Task& task = *found;
    if (!attachments.isEmpty()) {
        TaskAttachmentList merged = task.attachments;
        for (const TaskAttachment& attachment : attachments) {
            merged.append(std::make_shared<TaskAttachment>(attachment));
        }
        task.attachments = merged;
    }
    if (placed) {
        // Comes right after the attachments are in the task and before the next wait, so there is
        // no moment at which a discard could delete files in use.
        placed();
    }
    const QString shared = text.trimmed();
    if (!shared.isEmpty()) {
        const QString old = task.description.trimmed();
        // Appends on a new line: "a" in the task and "b" shared give "a" above "b". A blank
        // description is simply replaced.
        task.description = old.isEmpty() ? shared : old + QLatin1Char('\n') + shared;
    }
    task.markEdited();
    // What the panel shows is read before the list is updated, since `task` refers into that list
    // and is not used afterwards.
    const QString summary = task.summary.trimmed();
    const qsizetype attachmentCount = task.attachments.size();

    TaskController& controller = TaskController::ensureRegistered();
    controller.updateDeadlineListTime();
    controller.updateDeadlineList();
    list.refresh();

    // The task is already changed here; a page that has gone costs only the confirmation.
    if (ui.isMounted(context)) {
        const QString title = QStringLiteral("已添加到待办");
        const QString noSubtitle;
        const QVariantList body{
            ModalKit::infoRow(QStringLiteral("待办"), summary.isEmpty() ? untitled : summary),
            ModalKit::infoRow(QStringLiteral("附件"), QStringLiteral("共 %1 个").arg(attachmentCount))};
        const QString button = QStringLiteral("好");
        co_await ui.panel(title, noSubtitle, body, button);
    }
    co_return true;
}

// A deadline that ends on 5 March at 09:07 gives "截止 · 3月5日 09:07": hour and minute are padded to
// two digits, month and day are not. A memo has no time and returns early.
QString HomeModHooks::_taskLine(const Task& task)
{
    QString label;
    switch (task.type) {
    case TaskType::deadline: label = QStringLiteral("截止"); break;
    case TaskType::fixed: label = QStringLiteral("活动"); break;
    case TaskType::fixedlegacy: label = QStringLiteral("日程"); break;
    case TaskType::remind: label = QStringLiteral("提醒"); break;
    case TaskType::memo: label = QStringLiteral("备忘"); break;
    }
    if (task.type == TaskType::memo) {
        return label + QStringLiteral(" · 无时间");
    }
    const DateTime& end = task.endTime;
    return label + QStringLiteral(" · %1月%2日 %3:%4")
                       .arg(end.month())
                       .arg(end.day())
                       .arg(end.hour(), 2, 10, QLatin1Char('0'))
                       .arg(end.minute(), 2, 10, QLatin1Char('0'));
}

// Two files with text give "收到 2 个文件 与 一段文字". Blank text is not counted.
QString HomeModHooks::_shareSummary(const QString& text, int fileCount)
{
    QStringList parts;
    if (fileCount > 0) {
        parts.append(QStringLiteral("%1 个文件").arg(fileCount));
    }
    if (!text.trimmed().isEmpty()) {
        parts.append(QStringLiteral("一段文字"));
    }
    if (parts.isEmpty()) {
        return QStringLiteral("没有可识别的内容");
    }
    return QStringLiteral("收到 ") + parts.join(QStringLiteral(" 与 "));
}

void HomeModHooks::_onTodoWidgetAction()
{
    TodoWidgetActionCenter& center = TodoWidgetActionCenter::instance();
    const std::optional<TodoWidgetAction> action = center.current();
    // While another action is being handled, the new one is left in the centre;
    // _handleTodoWidgetAction() looks for it when it ends.
    if (!action || m_widgetActionBusy) {
        return;
    }
    // Taken out before the work starts, so it is not handled again. `action` is a copy and stays
    // valid, and a nested call caused by this change finds nothing and returns.
    center.setCurrent(std::nullopt);
    QPointer<HomeModHooks> self(this);
    const TodoWidgetAction taken = *action;
    runDetached([self, taken]() -> QCoro::Task<void> {
        if (!self) {
            return nothingToDo();
        }
        return self->_handleTodoWidgetAction(taken);
    }, kLogTag);
}

// Asks about unsaved input, switches to the task list and then opens the wanted task or the page
// for a new one. The busy flag spans all of it, including the time the opened page is awaited.
QCoro::Task<void> HomeModHooks::_handleTodoWidgetAction(TodoWidgetAction action)
{
    m_widgetActionBusy = true;
    QPointer<HomeModHooks> self(this);
    std::exception_ptr failure;
    try {
        // The tab switch closes the pages open over the home: a draft there is asked about first.
        const bool mayLeave = co_await UnsavedInput::mayClose();
        if (mayLeave && m_goToTasks) {
            m_goToTasks();
            devLog(QStringLiteral("[Miravet]"), QStringLiteral("已切到待办页"));
        }
        // Keeping the draft drops the action.
        if (mayLeave && action == TodoWidgetAction::openTask) {
            // A click on a reminder: the task's page, on top of the task list.
            const std::optional<TodoTaskToOpen> wanted = TodoWidgetActionCenter::instance().takeTaskToOpen();
            const TaskList* list = Locator::tryFind<TaskList>(SharedTags::taskList);
            std::optional<Task> task;
            if (wanted && list) {
                for (const Task& candidate : list->items()) {
                    if (candidate.uid == wanted->uid) {
                        // Copied out of the list, which may change during the pause before the
                        // page opens.
                        task = candidate;
                        break;
                    }
                }
            }
            if (task) {
                co_await delay(260ms);
                // An empty step uid means that no particular step was asked for, so it is passed
                // on as no value.
                const std::optional<QString> step =
                    wanted->stepUid.isEmpty() ? std::nullopt : std::optional<QString>(wanted->stepUid);
                co_await openTaskDetail(*task, step);
            }
        }
        if (mayLeave && action == TodoWidgetAction::create) {
            co_await delay(260ms);
            HomeModUi& ui = HomeModUi::instance();
            if (ui.context()) {
                const Task draft = _newDraftTask();
                const QString pageTitle = QStringLiteral("新建待办");
                const QString pageAction = QStringLiteral("新建");
                const std::optional<Task> saved = co_await ui.createTask(draft, pageTitle, pageAction);
                if (saved && saved->status != TaskStatus::deleted) {
                    addSavedTask(*saved);
                }
            }
        }
    } catch (...) {
        // Kept until the flag is cleared and a waiting action is picked up; one failed action must
        // not block those after it.
        failure = std::current_exception();
    }
    if (self) {
        self->m_widgetActionBusy = false;
        // An action that came in meanwhile got no handling from its signal. It is started from the
        // event loop, after this coroutine has finished, and the timer is dropped if the hooks are
        // destroyed first.
        if (TodoWidgetActionCenter::instance().current()) {
            QTimer::singleShot(0, self.data(), [self] {
                if (self) {
                    self->_onTodoWidgetAction();
                }
            });
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void HomeModHooks::_migrateOnce()
{
    if (!Locator::isRegistered<DatabaseHelper>(QStringLiteral("db"))) {
        return;
    }
    DatabaseHelper* db = &Locator::find<DatabaseHelper>(QStringLiteral("db"));
    // The coroutine keeps the plain pointer, so the database has to outlive it.
    runDetached([db] { return migrateAsyncRefresh(db); }, kLogTag);
}

void HomeModHooks::_startTaskServices()
{
    // Without the shared task values (some screen tests) the to-do page registers them once it
    // finds the values.
    if (!Locator::isRegistered<TaskList>(SharedTags::taskList)
        || !Locator::isRegistered<DateTimeHolder>(SharedTags::taskListLastUpdate)
        || !Locator::isRegistered<DatabaseHelper>(SharedTags::db)) {
        return;
    }
    try {
        TaskController::ensureRegistered();
        FlowController::ensureRegistered();
    } catch (const std::exception& e) {
        // A failure is only logged, so the rest of start() still runs.
        devLog(kLogTag, QStringLiteral("无法启动待办维护：%1").arg(QString::fromUtf8(e.what())));
    }
}

// Runs at start and again three seconds later. It needs both the database and the options to be
// registered and quietly does nothing otherwise.
void HomeModHooks::_backfillRememberedAccount()
{
    if (!Locator::isRegistered<DatabaseHelper>(QStringLiteral("db"))
        || !Locator::isRegistered<OptionController>(OptionController::locatorTag)) {
        return;
    }
    DatabaseHelper* db = &Locator::find<DatabaseHelper>(QStringLiteral("db"));
    ScholarHolder* scholar = Locator::find<OptionController>(OptionController::locatorTag).scholarHolder();
    if (!scholar) {
        return;
    }
    const QString username = scholar->value().username.value_or(QString());
    const QString password = scholar->value().password.value_or(QString());
    // Only an account with both fields empty is skipped; one filled field is enough to go on.
    if (username.isEmpty() && password.isEmpty()) {
        return;
    }
    runDetached([db, username, password] { return backfillRememberedAccount(db, username, password); }, kLogTag);
}
