/*
 * Registers a task controller once the task list, its update time and the database are all
 * registered. componentComplete tries at once and starts the timer only if that fails; the first
 * true from tryRegister stops it.
 */
#include "task_controller_anchor.h"

#include "database/database_helper.h"
#include "mod/task/task_controller.h"
#include "model/shared_values.h"
#include "utils/dev_log.h"
#include "utils/locator.h"

#include <exception>
#include <memory>

TaskControllerAnchor::TaskControllerAnchor(QObject* parent) : QObject(parent)
{
    m_retry.setInterval(250);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        if (tryRegister()) {
            m_retry.stop();
        }
    });
}

bool TaskControllerAnchor::active() const
{
    return Locator::isRegistered<TaskController>();
}

void TaskControllerAnchor::componentComplete()
{
    if (!tryRegister()) {
        m_retry.start();
    }
}

bool TaskControllerAnchor::tryRegister()
{
    if (!Locator::isRegistered<TaskList>(SharedTags::taskList)
        || !Locator::isRegistered<DateTimeHolder>(SharedTags::taskListLastUpdate)
        || !Locator::isRegistered<DatabaseHelper>(SharedTags::db)) {
        return false;
    }
    try {
        TaskController::registerController(std::make_unique<TaskController>());
        emit activeChanged();
    } catch (const std::exception& e) {
        devLog(QStringLiteral("[Miravet]"), QStringLiteral("无法启动待办维护：%1").arg(QString::fromUtf8(e.what())));
    }
    // True even when construction threw, so the timer stops instead of repeating the same failure
    // four times a second.
    return true;
}
