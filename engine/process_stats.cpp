#include "engine/process_stats.h"

#include <QElapsedTimer>
#include <QFile>
#include <QList>

#ifdef Q_OS_LINUX
#include <ctime>
#include <unistd.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// Started when the engine library is loaded: the nearest moment to the process start we can
// know without /proc.
QElapsedTimer& loadTimer()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}
[[maybe_unused]] const bool kLoadTimerStarted = (loadTimer(), true);

}  // namespace

namespace ProcessStats {

qint64 msSinceProcessStart()
{
#ifdef Q_OS_LINUX
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        // The command name may hold blanks and parentheses; fields are counted after the last ')'.
        const qsizetype close = text.lastIndexOf(')');
        if (close >= 0) {
            const QList<QByteArray> fields = text.mid(close + 2).split(' ');
            // Field 22 of the line (start time in clock ticks since boot) is the 20th after ')'.
            constexpr int kStartTimeIndex = 22 - 3;
            if (fields.size() > kStartTimeIndex) {
                bool ok = false;
                const qint64 startTicks = fields.at(kStartTimeIndex).toLongLong(&ok);
                const long ticksPerSecond = sysconf(_SC_CLK_TCK);
                timespec now{};
                if (ok && ticksPerSecond > 0 && clock_gettime(CLOCK_BOOTTIME, &now) == 0) {
                    const qint64 nowMs = qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
                    const qint64 startMs = startTicks * 1000 / ticksPerSecond;
                    if (nowMs >= startMs) {
                        return nowMs - startMs;
                    }
                }
            }
        }
    }
#endif
    return loadTimer().elapsed();
}

qint64 residentMemoryBytes()
{
#ifdef Q_OS_LINUX
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        // /proc files report a size of 0, so read them whole rather than testing atEnd().
        const QList<QByteArray> lines = status.readAll().split('\n');
        for (const QByteArray& line : lines) {
            if (line.startsWith("VmRSS:")) {
                const QList<QByteArray> parts = line.mid(6).simplified().split(' ');
                bool ok = false;
                const qint64 kb = parts.value(0).toLongLong(&ok);
                return ok ? kb * 1024 : -1;
            }
        }
    }
#endif
    return -1;
}

void releaseFreeMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

}  // namespace ProcessStats
