#include "page/task/unsaved_task_page.h"

#include "model/task_json.h"
#include "utils/dev_log.h"
#include "utils/json.h"
#include "utils/run_detached.h"

#include <QPointer>

UnsavedTaskPage::~UnsavedTaskPage()
{
    UnsavedInput::remove(this);
}

void UnsavedTaskPage::openedOn(const Task& copy, bool unsavedFromStart)
{
    m_opened = fingerprint(copy);
    m_unsavedFromStart = unsavedFromStart;
    UnsavedInput::add(this);
}

void UnsavedTaskPage::closedNow()
{
    UnsavedInput::remove(this);
}

bool UnsavedTaskPage::changedSinceOpened(const Task& copy) const
{
    return m_unsavedFromStart || fingerprint(copy) != m_opened;
}

QByteArray UnsavedTaskPage::fingerprint(const Task& task)
{
    // The JSON form holds every field a page edits except the course link, which stays on this
    // device. The focus time is not the student's input: a run started from the page books it on
    // the live task, and the page only shows it.
    Task compared = task;
    compared.timeSpent = {};
    QByteArray print = QByteArray::fromStdString(TaskJson::taskToJson(compared).dump());
    print += '\n';
    print += task.courseId.value_or(QString()).toUtf8();
    return print;
}
