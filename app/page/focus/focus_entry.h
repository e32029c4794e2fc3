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
// the window comes back after a while away). True when a page was shown and has been closed.
QCoro::Task<bool> autoResumeInterruptedFocus();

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
