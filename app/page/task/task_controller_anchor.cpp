#include "task_controller_anchor.h"

#include "database/database_helper.h"
#include "mod/task/task_controller.h"
#include "services/shared_values.h"
#include "utils/dev_log.h"
#include "utils/locator.h"

#include <exception>
#include <memory>

TaskControllerAnchor::TaskControllerAnchor(QObject* parent) : QObject(parent) {}

bool TaskControllerAnchor::active() const
{
    return Locator::isRegistered<TaskController>();
}

void TaskControllerAnchor::componentComplete()
{
    if (!Locator::isRegistered<TaskList>(SharedTags::taskList)
        || !Locator::isRegistered<DateTimeHolder>(SharedTags::taskListLastUpdate)
        || !Locator::isRegistered<DatabaseHelper>(SharedTags::db)) {
        devLog(QStringLiteral("[Miravet]"), QStringLiteral("待办列表尚未注册，暂不启动待办维护"));
        return;
    }
    try {
        TaskController::registerController(std::make_unique<TaskController>());
    } catch (const std::exception& e) {
        devLog(QStringLiteral("[Miravet]"), QStringLiteral("无法启动待办维护：%1").arg(QString::fromUtf8(e.what())));
    }
}
