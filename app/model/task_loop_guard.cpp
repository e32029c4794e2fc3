#include "model/task_loop_guard.h"

#include "utils/dev_log.h"

#include <utility>

namespace {

TaskLoopGuard::Writer& writerSlot()
{
    static TaskLoopGuard::Writer writer;
    return writer;
}

int& stoppedSlot()
{
    static int count = 0;
    return count;
}

}  // namespace

QString TaskLoopGuard::message()
{
    return QStringLiteral("循环超过 2000 次仍未结束，已强制中断。这通常意味着某条数据畸形（例如重复周期异常、时间字段损坏）。");
}

void TaskLoopGuard::setWriter(Writer writer)
{
    writerSlot() = std::move(writer);
}

void TaskLoopGuard::reportStopped(const QString& operation)
{
    ++stoppedSlot();
    // A writer that fails must not take the walk down with it: the caller still needs the
    // periods gathered so far.
    try {
        if (const Writer& writer = writerSlot()) {
            writer(module(), operation, message());
        } else {
            devLog(QStringLiteral("[Miravet]"), module() + QLatin1Char(' ') + operation + QLatin1String(": ") + message());
        }
    } catch (...) {
    }
}

int TaskLoopGuard::stoppedCount()
{
    return stoppedSlot();
}
