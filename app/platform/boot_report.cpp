/*
 * Logs start-up timings and idle memory by hooking one-time handlers to the engine's and the
 * window's frame signals. watch() covers the engine's first frame; watchAppFrame() covers the next
 * swapped frame and then starts the timer for the memory figure.
 */
#include "platform/boot_report.h"

#include "engine/engine.h"
#include "engine/process_stats.h"
#include "utils/clock.h"
#include "utils/dev_log.h"

#include <QObject>
#include <QQuickWindow>

#include <chrono>
#include <memory>

namespace {

// Long enough for start-up work triggered by the first frame to settle.
constexpr std::chrono::milliseconds kIdleDelay{3000};

#ifndef MIRAVET_BUILD_TYPE
// Must be a string literal, as QStringLiteral needs one; the empty default makes buildType()
// answer "unnamed".
#define MIRAVET_BUILD_TYPE ""
#endif

QString buildType()
{
    const QString type = QStringLiteral(MIRAVET_BUILD_TYPE);
    return type.isEmpty() ? QStringLiteral("unnamed") : type;
}

QString backendName()
{
    const QString backend = QQuickWindow::sceneGraphBackend();
    return backend.isEmpty() ? QStringLiteral("default") : backend;
}

}  // namespace

namespace BootReport {

void watch(Engine& engine)
{
    // The single-shot connection ends after one signal, but a second call would add another one
    // and log twice.
    static bool watching = false;
    if (watching) {
        return;
    }
    watching = true;
    QObject::connect(&engine, &Engine::firstFrame, &engine, [](qint64 ms) {
        devLog(QStringLiteral("[boot]"), QStringLiteral("first frame %1 ms after process start (%2 build, scene graph: %3)")
                                             .arg(ms)
                                             .arg(buildType(), backendName()));
    }, Qt::SingleShotConnection);
}

void watchAppFrame(Engine& engine)
{
    QQuickWindow* window = engine.window();
    if (!window) {
        return;
    }
    QObject::connect(window, &QQuickWindow::frameSwapped, &engine, [] {
        devLog(QStringLiteral("[boot]"), QStringLiteral("app frame %1 ms after process start")
                                             .arg(ProcessStats::msSinceProcessStart()));
        // Static, so the handle outlives this handler and the timer is still there when the delay
        // ends.
        static std::unique_ptr<TimerHandle> idleTimer;
        idleTimer = TimerSource::instance().singleShot(kIdleDelay, [] {
            const qint64 rss = ProcessStats::residentMemoryBytes();
            // 157286400 bytes, for instance, print as 150.0 MiB.
            devLog(QStringLiteral("[boot]"),
                   QStringLiteral("idle memory %1 MiB resident").arg(double(rss) / (1024.0 * 1024.0), 0, 'f', 1));
        });
    }, static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
}

}  // namespace BootReport
