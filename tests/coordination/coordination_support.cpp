/*
 * Lets coordination tests read back what the diagnostic log recorded, release waiting coroutines
 * together, and read, write and date files. A CoordinationLog points the one shared
 * DiagnosticLogService at its own folder while it lives, so two must not overlap. Its queries all
 * go through lines(), which parses the log's text anew on each call, so later answers can include
 * newer lines.
 */
#include "coordination_support.h"

#include "services/diagnostic_log_service.h"

#include <QMap>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace coordination_test {

CoordinationLog::CoordinationLog()
{
    DiagnosticLogService::instance().setFoldersForTesting(m_folder.path(), m_folder.path());
    DiagnosticLogService::instance().resetForTesting();
}

CoordinationLog::~CoordinationLog()
{
    // Flushed while the service still points at this object's folder; the members are destroyed
    // only after this body has run.
    DiagnosticLogService::instance().flush();
    DiagnosticLogService::instance().resetForTesting();
    DiagnosticLogService::instance().setFoldersForTesting({}, {});
}

std::vector<LoggedLine> CoordinationLog::lines() const
{
    std::vector<LoggedLine> out;
    const QString text = DiagnosticLogService::instance().currentText();
    for (const QString& raw : text.split(u'\n', Qt::SkipEmptyParts)) {
        QMap<QString, QString> fields;
        // The first part of a line is skipped; the others split at their first '=', so
        // "message=a=b" gives message the value "a=b".
        for (const QString& field : raw.split(QStringLiteral(" | ")).mid(1)) {
            const qsizetype eq = field.indexOf(u'=');
            fields.insert(field.left(eq), field.mid(eq + 1));
        }
        if (fields.value(QStringLiteral("module")) != QLatin1String("refresh")) {
            continue;
        }
        out.push_back({fields.value(QStringLiteral("operation")), fields.value(QStringLiteral("message")),
                       fields.value(QStringLiteral("level")), fields.value(QStringLiteral("source")),
                       fields.value(QStringLiteral("refreshId")), fields.value(QStringLiteral("relatedRefreshId")),
                       fields.value(QStringLiteral("exceptionType"))});
    }
    return out;
}

QStringList CoordinationLog::operations() const
{
    QStringList out;
    for (const LoggedLine& line : lines()) {
        out << line.operation;
    }
    return out;
}

int CoordinationLog::count(const QString& operation) const
{
    return static_cast<int>(operations().count(operation));
}

LoggedLine CoordinationLog::first(const QString& operation) const
{
    for (const LoggedLine& line : lines()) {
        if (line.operation == operation) {
            return line;
        }
    }
    // Marks the test failed but lets it run on, with an empty line as the answer.
    ADD_FAILURE() << "no " << operation.toStdString() << " line in " << operations().join(u',').toStdString();
    return {};
}

bool CoordinationLog::has(const QString& operation, const QString& message) const
{
    for (const LoggedLine& line : lines()) {
        if (line.operation == operation && line.message == message) {
            return true;
        }
    }
    return false;
}

void spinFor(std::chrono::milliseconds time)
{
    // The condition never holds, so the whole time passes; spinUntil scales it, so 100 ms become
    // 300 at a scale of 3.
    spinUntil([] { return false; }, time);
}

void Gate::open()
{
    m_open = true;
    // resume() runs a waiter right here, and it may come back to this gate; with the list moved
    // out first, the loop walks one that a new waiter cannot change.
    const auto waiters = std::exchange(m_waiters, {});
    for (auto h : waiters) {
        h.resume();
    }
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
}

DateTime fileTime(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        ADD_FAILURE() << "cannot inspect " << path.toStdString();
        return {};
    }
    // Nanoseconds are cut to whole microseconds: 5 s and 1234567 ns give 5001234.
    return DateTime::fromMicrosecondsSinceEpoch(
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000 + st.st_mtim.tv_nsec / 1000, true);
}

void setFileTime(const QString& path, const DateTime& when)
{
    const std::int64_t us = when.microsecondsSinceEpoch();
    struct timespec times[2];
    times[0].tv_sec = 0;
    // Leaves the access time as it is; only the modification time in times[1] is set.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(us / 1000000);
    times[1].tv_nsec = static_cast<long>(us % 1000000) * 1000;
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0) << path.toStdString();
}

}  // namespace coordination_test
