#pragma once

#include "design/unsaved_input.h"
#include "model/task.h"

#include <QByteArray>
#include <QObject>

#include <functional>

// The unsaved input of a task page (the new-task page, the detail page): what its working copy
// holds beyond the copy it opened with, every field compared (the course link too). A page
// registers while it is open; it leaves the guard as it closes or goes.
class UnsavedTaskPage : public UnsavedInput::Holder {
public:
    ~UnsavedTaskPage() override;

protected:
    // The page has opened on `copy` (after its opening fixes). `unsavedFromStart`: the copy
    // already holds the student's input (files dropped for a new task), so leaving it loses
    // that input even without an edit on the page.
    void openedOn(const Task& copy, bool unsavedFromStart = false);
    // The page has closed: it holds nothing any more.
    void closedNow();
    // Whether `copy` holds input the opening copy did not.
    bool changedSinceOpened(const Task& copy) const;

private:
    static QByteArray fingerprint(const Task& task);

    QByteArray m_opened;
    bool m_unsavedFromStart = false;
};
