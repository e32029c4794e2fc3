#pragma once

#include "mod/focus/focus_suspend_store.h"
#include "model/task.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// The ways into the running focus page. Each pushes a FocusPage on the root navigator and
// completes with the page's result: true when the run was finished, false when it was left
// suspended (also when no page could be shown).
QCoro::Task<bool> startFocusFor(std::optional<Task> task = std::nullopt, std::optional<QString> freeLabel = std::nullopt);
// Asks for a free label first ("自由专注"); none when the dialog was cancelled or `context`
// (the calling view, when given) went away meanwhile.
QCoro::Task<std::optional<bool>> startFreeFocus(QObject* context = nullptr);
QCoro::Task<bool> resumeFocusFor(SuspendedFocus suspended);
// Takes over a run that a crash or a kill interrupted (run by the shell after start-up and when
// the window comes back after a while away), or the run the focus tab took over since the last
// page of this start, and shows it on a page that goes on with it. True when a page was shown and
// has been closed.
QCoro::Task<bool> autoResumeInterruptedFocus();
// The store's half of that take-over, without a page: the run the anchor names, replayed over
// the time away, becomes the suspended run. None when there is nothing to take over (no store, a
// page open, no anchor, a paused one, the run already suspended or its record gone). The focus
// tab, which the desktop builds in the background before the automatic resume comes, runs it
// before its adoption of stale runs, so the run is counted alike whichever comes first; the
// automatic resume that follows still shows it. The run is taken as left now.
QCoro::Task<std::optional<SuspendedFocus>> takeOverInterruptedFocus();

// Whether a focus page is open.
bool focusPageOpen();

// How a focus page is shown: tests replace it; nullptr restores the root navigator.
struct FocusPageRequest {
    std::optional<Task> task;
    std::optional<QString> freeLabel;
    std::optional<SuspendedFocus> suspended;
    bool autoResume = false;
};
using FocusPageShower = std::function<QCoro::Task<bool>(FocusPageRequest)>;
void setFocusPageShower(FocusPageShower shower);
