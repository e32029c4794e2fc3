#include "boot/program_startup_services.h"
#include "boot/quit_guard.h"
#include "boot/startup_sequence.h"
#include "boot/ui_setup.h"
#include "database/pending_writes.h"
#include "engine/engine.h"
#include "mod/task/task_box_writes.h"
#include "utils/clock.h"
#include "utils/date_time.h"
#include "utils/dev_log.h"
#include "utils/run_detached.h"
#include "utils/system_time_zone.h"

#include <QString>
#include <QStringList>

namespace {

// The start-up of the application library: prepares the QML engine and starts the start-up
// sequence, which puts the root app into the engine's view (or ends a second start). The host
// shows the window once that content is ready to draw.
int appMain(const QStringList& args)
{
    // Before anything converts a local time.
    pinProcessTimeZone();
    // A change of the system's zone (timedatectl set-timezone) is followed within a second, as a
    // program started after it would read local times; what shows days and times of day follows
    // the process's zone from there (the clock views look at SystemTimeZone::zoneKey).
    // Kept as long as the process (never destroyed: no timer may be torn down after the loop).
    static TimerHandle* const zoneWatch =
        TimerSource::instance()
            .repeating(std::chrono::seconds(1),
                       [] {
                           if (SystemTimeZone::follow()) {
                               const QByteArray id = SystemTimeZone::systemZoneId();
                               devLog(kMiravetTag, QStringLiteral("系统时区已改为 %1")
                                                       .arg(id.isEmpty() ? QStringLiteral("/etc/localtime") : QString::fromLatin1(id)));
                           }
                       })
            .release();
    (void)zoneWatch;
    Engine* engine = Engine::current();
    if (!engine || !engine->qmlEngine()) {
        return 1;
    }
    UiSetup::prepare(*engine->qmlEngine());

    // Both live as long as the process: the sequence's timers and the root app use them.
    static ProgramStartupServices services(*engine);
    static StartupSequence sequence(services);
    StartupServices::setCurrent(&services);
    // The task box's last writes (a save started just before the window closed) get up to
    // two seconds to land before the event loop ends.
    TaskBoxWrites::flushBeforeExit(std::chrono::milliseconds(2000));
    // Changes the disk refused earlier get one more try (the disk may have room again by now).
    PendingWrites::flushBeforeExit(std::chrono::milliseconds(2000));
    // The window's close asks before what is typed on a page or kept in memory would go; the
    // signals of logging out and shutting down end the program as a close does.
    QuitGuard::instance().watch(engine->window());
    QuitGuard::instance().catchTerminationSignals();
    runDetached([args]() -> QCoro::Task<void> { co_await sequence.run(args); }, QStringLiteral("[boot]"));
    return 0;
}

}  // namespace

// The application library's entry point. The engine calls it once, from the event loop, with
// the program's arguments (without the program name) as UTF-8. Only this symbol is exported.
extern "C" __attribute__((visibility("default"))) int miravet_app_main(int argc, const char* const* argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i) {
        args.append(QString::fromUtf8(argv[i] ? argv[i] : ""));
    }
    return appMain(args);
}
