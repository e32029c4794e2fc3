#pragma once

#include "design/unsaved_input.h"
#include "model/task_attachment.h"
#include "platform/todo_widget_action_center.h"
#include "utils/clock.h"

#include <QCoroTask>
#include <QPointer>

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ChannelRegistry;
class Task;

// One item shared to the program or dropped on its window.
struct SharedItem {
    QString text;
    QString path;
    QString name;
    QString kind;

    bool operator==(const SharedItem&) const = default;
};

// The two answers of the share sheet.
enum class _ShareTarget { create, attach };

// Items shared to the program by other programs. This platform has no sharing into programs:
// nothing was shared at launch and no share comes later; dropped files (DesktopFrame) are the
// only way in.
class ShareReceiver {
public:
    static QList<SharedItem> getInitial() { return {}; }
};

// The app-level reactions that need the desktop frame's tab switch: dropped and shared files,
// alarms, widget and deep-link actions, one-time migrations. The frame creates one, starts it
// with itself and disposes it with itself. What they show goes through HomeModUi.
//
// From the moment dropped files start being copied until they are in a saved task (or let go
// of), the hooks hold them as unsaved input: the window's close asks first, and a discard (the
// close's "放弃并退出", the end of the program) removes the copies made and ends the dialogue.
// A tab switch leaves them be: they go on to the task tab whatever is open.
class HomeModHooks : public QObject, public UnsavedInput::Holder {
    Q_OBJECT

public:
    using TabSwitcher = std::function<void(int)>;

    HomeModHooks(std::function<void()> goToTasks, TabSwitcher switchTab, QObject* parent = nullptr);
    ~HomeModHooks() override;

    bool hasUnsavedInput() const override { return m_shareCopying || !m_heldShareCopies.isEmpty(); }
    void discardUnsaved() override;
    bool closesWithPages() const override { return false; }

    void start();
    void dispose();
    bool isStarted() const { return m_started; }
    // The frame calls this once after its first frame: an alarm already due at start is shown.
    void afterFirstFrame();

    // Where desktop notices go: the notifications plug-in on these channels. Without it the
    // engine's own channels are used.
    void setNotificationChannels(ChannelRegistry* channels) { m_notificationChannels = channels; }

    // Starts _handleShared without waiting; its failures are logged.
    void handleShared(const QList<SharedItem>& items);
    // Handles a list of shared or dropped items and completes when the whole dialogue is over:
    // the files are copied into the attachment folder, then the user chooses between a new task
    // (optionally shaped by the AI helper) and adding to an open task. Ignored while another share
    // is being handled. While a focus run is running the items are kept back and looked at again
    // every 3 s; once the run has stopped or paused they are handled together, in arrival order.
    QCoro::Task<void> _handleShared(QList<SharedItem> items);
    bool isShareBusy() const { return m_shareBusy; }
    bool isWidgetActionBusy() const { return m_widgetActionBusy; }

    // "AI 整理成待办" (true), "直接新建" (false), or none when the helper is not ready or the
    // question was dismissed.
    static QCoro::Task<std::optional<bool>> _askUseAi(QPointer<QObject> context, QString text);
    // Whether to send the pictures to the helper; false when it is not ready.
    static QCoro::Task<bool> _askUseAiForImage(QPointer<QObject> context);
    // Lets the user pick an open task and appends the text and the attachments to it. Whether
    // they were appended. `placed`, when given, is called as soon as the task holds them.
    static QCoro::Task<bool> _attachToExistingTask(QPointer<QObject> context, QString text,
                                                   QList<TaskAttachment> attachments,
                                                   std::function<void()> placed = {});
    // "截止 · 3月7日 09:05", "备忘 · 无时间".
    static QString _taskLine(const Task& task);
    // "收到 2 个文件 与 一段文字", or "没有可识别的内容".
    static QString _shareSummary(const QString& text, int fileCount);
    // A blank draft for the new-task page: constructed now, then reset.
    static Task _newDraftTask();
    // A focus run is running (not paused).
    static bool _isFocusRunning();
    // Items kept back while a focus run is running.
    const QList<SharedItem>& pendingShares() const { return m_pendingShares; }

signals:
    // Every list handed to handleShared, as received.
    void sharedReceived(const QList<SharedItem>& items);

private:
    QCoro::Task<void> _shareDialogue(QList<SharedItem> items);
    void _onTodoWidgetAction();
    QCoro::Task<void> _handleTodoWidgetAction(TodoWidgetAction action);
    // One-time migrations of stored settings; failures are logged and dropped.
    static void _migrateOnce();
    // Stores the signed-in student's name and password as the remembered account when none is
    // remembered yet; failures are logged and dropped.
    static void _backfillRememberedAccount();
    // The task and period controllers (reminders, the deadline pass, the ticks) run from the
    // home's start whichever tab is shown first: the tab pages are built on their first showing.
    static void _startTaskServices();
    // The alarm centre's listener: raises a desktop notice for the current alarm and then sets
    // the centre back to nothing, so that the next alarm can fire.
    void _onAlarm();
    ChannelRegistry* notificationChannels() const;
    void _onPendingSharesTick();
    // Action steps of the tutorials switch tabs through the frame: tasks, calendar, focus, and
    // settings for every later target.
    void _wireTutorialRouter();
    // The one-time invitation to the tutorials, after the first frame.
    void _promptTutorialIntro();

    std::function<void()> m_goToTasks;
    TabSwitcher m_switchTab;
    bool m_started = false;
    bool m_alarmAfterFirstFrame = false;
    bool m_widgetActionAfterFirstFrame = false;
    bool m_shareBusy = false;
    bool m_widgetActionBusy = false;
    QMetaObject::Connection m_widgetActionConnection;
    std::unique_ptr<TimerHandle> m_backfillTimer;
    ChannelRegistry* m_notificationChannels = nullptr;
    QMetaObject::Connection m_alarmConnection;
    QList<SharedItem> m_pendingShares;
    // The copies of the share being handled that no task holds yet, while they are unsaved input.
    QList<TaskAttachment> m_heldShareCopies;
    // The share's files are still being copied.
    bool m_shareCopying = false;
    // The share being handled was discarded (the program ends): it shows nothing more.
    bool m_shareDiscarded = false;
    // Holds `copies` (and the files still being copied) as unsaved input, or lets go of them.
    void holdShareCopies(const QList<TaskAttachment>& copies, bool copying = false);
    // Not stopped by dispose: kept-back items are still handed on after the run.
    std::unique_ptr<TimerHandle> m_pendingSharesTimer;
};
