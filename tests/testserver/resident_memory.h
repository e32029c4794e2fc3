#pragma once

#include <QByteArray>
#include <QFile>

// The resident memory of this process as Linux reports it in /proc/self/status, for tests that
// check a client holds no more than its limit of an endless reply.
namespace ResidentMemory {

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when it cannot be read.
inline qint64 statusKiB(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith(field + ':'))
            continue;
        bool ok = false;
        const qint64 kib = line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong(&ok);
        return ok ? kib : -1;
    }
    return -1;
}

// Starts the peak ("VmHWM") afresh at the present resident size; false when the system does not
// let this process do so.
inline bool resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

inline double mib(qint64 kib)
{
    return double(kib) / 1024.0;
}

}  // namespace ResidentMemory
