#pragma once

#include "design/unsaved_input.h"
#include "mod/focus/focus_anchor.h"
#include "mod/focus/focus_engine.h"
#include "mod/focus/focus_suspend_store.h"
#include "model/focus_session.h"
#include "model/task.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class DatabaseHelper;
class TimerHandle;

// The running focus page's logic: one engine and one session record, ticked once a second from
// the timer source, with the session, the anchor, the rest notice and do-not-disturb kept in step.
// The page shows the texts below and calls the controls; the controller never pops anything
// itself but asks for it through closeRequested (true: finished, false: left suspended).
// While its run is open it is a place with a way out of its own (UnsavedInput): the back arrow,
// Escape, the rail and the window's close all run goBack's question, so a run never stops
// counting without the student's choice.
class FocusPageController : public QObject, public UnsavedInput::Holder {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString clockText READ clockText NOTIFY changed)
    Q_PROPERTY(QString phaseText READ phaseText NOTIFY changed)
    Q_PROPERTY(QColor phaseColor READ phaseColor NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString roundLine READ roundLine NOTIFY changed)
    Q_PROPERTY(QString attributionLine READ attributionLine NOTIFY changed)
    Q_PROPERTY(QString phaseHint READ phaseHint NOTIFY changed)
    Q_PROPERTY(QString focusedText READ focusedText NOTIFY changed)
    Q_PROPERTY(QString restedText READ restedText NOTIFY changed)
    Q_PROPERTY(QString roundsText READ roundsText NOTIFY changed)
    Q_PROPERTY(QString paramsLine READ paramsLine NOTIFY changed)
    Q_PROPERTY(QString staleNotice READ staleNotice NOTIFY changed)
    Q_PROPERTY(bool paused READ paused NOTIFY changed)
    Q_PROPERTY(bool resting READ resting NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)

public:
    enum class ExitChoice { suspend, stay, finish };
    // Asks the exit question: title, text, actions; gives the chosen index or none when dismissed.
    using Asker = std::function<QCoro::Task<std::optional<int>>(QString, QString, QStringList)>;

    explicit FocusPageController(QObject* parent = nullptr);
    ~FocusPageController() override;

    // What the page was opened with; set before open().
    void setTask(std::optional<Task> task) { m_task = std::move(task); }
    void setFreeLabel(std::optional<QString> label) { m_freeLabel = std::move(label); }
    void setSuspended(std::optional<SuspendedFocus> s) { m_suspended = std::move(s); }
    void setAutoResume(bool on) { m_autoResume = on; }

    // The opening steps: settles stale sessions, builds the engine and the session, writes the
    // anchor and starts the tick.
    Q_INVOKABLE void open();
    Q_INVOKABLE void togglePause();
    Q_INVOKABLE void skipRest();
    // Shown while not resting; only redraws.
    Q_INVOKABLE void oneMoreRound();
    Q_INVOKABLE void finish();
    // Every back gesture and the back button: leaveOwnWay, not awaited.
    Q_INVOKABLE void goBack();

    // The way out every way of leaving the page runs: paused, it suspends and leaves; else
    // under 30 s of work it pauses and leaves at once, otherwise it asks (_confirmExit). True
    // once the page is leaving, false when the student stays (or the question is already up).
    QCoro::Task<bool> leaveOwnWay() override;
    bool hasOwnWayOut() const override;
    // Nothing typed here: the run is asked about by its own way out.
    bool hasUnsavedInput() const override { return false; }
    void discardUnsaved() override {}
    // The page went away: by its own ways out after closeRequested, otherwise (removed without
    // its way out, at the end of the program) a paused run is stored as suspended and a running
    // one is flushed with its anchor, for the next start to take over.
    Q_INVOKABLE void dispose();

    QString clockText() const;
    QString phaseText() const;
    QColor phaseColor() const;
    double progress() const;
    QString roundLine() const;
    QString attributionLine() const;
    QString phaseHint() const;
    QString focusedText() const;
    QString restedText() const;
    QString roundsText() const;
    QString paramsLine() const;
    QString staleNotice() const { return m_staleNotice.value_or(QString()); }
    bool paused() const;
    bool resting() const;
    QString label() const { return _label(); }

    const FocusEngine* engine() const { return m_engine.get(); }
    const FocusSession& session() const { return m_session; }
    bool closed() const { return m_closed; }
    std::optional<bool> result() const { return m_result; }

    // Replaces the exit question (the shared alert by default); nullptr restores it.
    static void setAsker(Asker asker);
    QCoro::Task<ExitChoice> _confirmExit();

signals:
    void changed();
    void closeRequested(bool finished);

private:
    void onTick();
    void flush();
    void syncAnchor(bool clear = false);
    // restBegan: the engine has just entered a rest, by its own clock.
    void syncRestNotice(bool restBegan = false);
    void syncDoNotDisturbForPhase();
    void settleStaleSessions();
    void suspendAndLeave();
    void pauseAndLeave();
    void goOnFromSuspended();
    void saveSession();
    QString _label() const;
    std::optional<QString> _courseIdFor(const DateTime& at) const;
    std::chrono::microseconds phaseTotal() const;
    void close(bool finished);
    // The engine's time: the wall clock at opening moved on by the time since boot, so a change
    // of the wall clock adds or takes nothing, while a sleep of the machine still counts.
    DateTime runNow() const;
    // A change of the wall clock seen since the last tick: the session's start, when it was read
    // with this clock, is read again as the clock reads now (so the run counts on the day and
    // week it really started).
    void followClock();

    std::optional<Task> m_task;
    std::optional<QString> m_freeLabel;
    std::optional<SuspendedFocus> m_suspended;
    bool m_autoResume = false;

    std::unique_ptr<FocusEngine> m_engine;
    FocusSession m_session;
    std::unique_ptr<TimerHandle> m_timer;
    std::optional<FocusAnchor> m_anchor;
    qint64 m_ticks = 0;
    FocusPhase m_lastPhase = FocusPhase::idle;
    // The engine's rounds at the last tick: one more while resting means a rest has begun.
    std::int64_t m_lastRounds = 0;
    std::optional<bool> m_dndForWork;
    std::optional<QString> m_staleNotice;
    bool m_resumed = false;
    bool m_attributeToCourse = true;
    std::optional<QString> m_courseTitle;

    int m_workOption = 60;
    int m_restOption = 15;
    bool m_restNotify = true;
    bool m_dnd = false;
    bool m_opened = false;
    bool m_disposed = false;
    bool m_closed = false;
    bool m_busy = false;
    std::optional<bool> m_result;
    DatabaseHelper* m_db = nullptr;
    DateTime m_runBase;
    std::chrono::microseconds m_bootBase{0};
    // The wall clock's distance from the time since boot at the last tick.
    std::chrono::microseconds m_lastOffset{0};
    // The session's start is read with the wall clock of this start of the machine, as it reads
    // now; false for a run started before the machine started again (or not known to be).
    bool m_startInFrame = false;
};

// True from a focus page's opening until its disposal.
namespace FocusPageFlag {
bool isOpen();
void setOpen(bool open);
}  // namespace FocusPageFlag
