#pragma once

#include <QString>

#include <functional>

// Walks over the occurrences of a repeating task stop after kMaxSteps steps, so a damaged record
// (a period that does not move forward, a repeating past copy) can never hang the program. The
// stop is written as one error line to the diagnostic log under the module "可靠性".
//
// The model links no service, so the writer is installed from outside: the diagnostic log
// service installs its own at start-up; until then a stop goes to the development log.
class TaskLoopGuard {
public:
    static constexpr int kMaxSteps = 2000;

    // Operation names of the walks that use the guard.
    static QString dayPeriodsOperation() { return QStringLiteral("按日拆解日程"); }
    static QString rollForwardOperation() { return QStringLiteral("日程滚动生成过去日程"); }
    static QString module() { return QStringLiteral("可靠性"); }
    static QString message();

    // (module, operation, message); writes one error line.
    using Writer = std::function<void(const QString& module, const QString& operation, const QString& message)>;
    static void setWriter(Writer writer);

    // Reports one stopped walk.
    static void reportStopped(const QString& operation);
    // How many walks were stopped in this process (for tests and the diagnostics page).
    static int stoppedCount();
};
