#pragma once

#include "common/test_support.h"
#include "database/database_helper.h"
#include "database/memory_secure_store.h"

#include <quarn/crc32.h>
#include <quarn/quarn.h>

#include <QByteArray>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QString>

#include <cstdio>
#include <exception>
#include <optional>
#include <memory>
#include <unistd.h>

// QCoro::waitFor never returns when the task fails (its loop is not told to quit), so tests run
// tasks through runTask, which hands a failure back as an exception of the caller.
template <class T>
QCoro::Task<std::optional<T>> catchingTask(QCoro::Task<T> task, std::exception_ptr* error)
{
    std::optional<T> out;
    try {
        T value = co_await std::move(task);
        out.emplace(std::move(value));
    } catch (...) {
        *error = std::current_exception();
    }
    co_return out;
}

inline QCoro::Task<bool> catchingVoidTask(QCoro::Task<> task, std::exception_ptr* error)
{
    bool ok = false;
    try {
        co_await std::move(task);
        ok = true;
    } catch (...) {
        *error = std::current_exception();
    }
    co_return ok;
}

template <class T>
T runTask(QCoro::Task<T> task)
{
    std::exception_ptr error;
    std::optional<T> result = QCoro::waitFor(catchingTask(std::move(task), &error));
    if (error) {
        std::rethrow_exception(error);
    }
    return std::move(*result);
}

inline void runTask(QCoro::Task<> task)
{
    std::exception_ptr error;
    QCoro::waitFor(catchingVoidTask(std::move(task), &error));
    if (error) {
        std::rethrow_exception(error);
    }
}

// One run of the program's storage on a scratch Documents folder: a box store of its own, an
// in-memory secure store and a helper. restart() closes every box and starts a new run on the
// same folder and secure store, as a program restart would.
class DbRun {
public:
    DbRun() : secure(std::make_shared<MemorySecureStore>()) {}
    ~DbRun() { stop(); }

    QString folder() const { return dir.path(); }

    void makeHelper()
    {
        quarn = fs ? std::make_unique<quarn::QuarnImpl>(scheduler, *fs) : std::make_unique<quarn::QuarnImpl>(scheduler);
        quarn->init(QFile::encodeName(dir.path()).toStdString());
        db = std::make_unique<DatabaseHelper>(*quarn, secure, dir.path());
        db->setLimits(limits);
    }
    DatabaseHelper& start()
    {
        makeHelper();
        runTask(db->init());
        return *db;
    }
    DatabaseHelper& restart()
    {
        stop();
        return start();
    }
    // Closes every open box (the helper itself never does) so that the files are released.
    void stop()
    {
        if (!quarn) {
            return;
        }
        for (const QString& name : DatabaseHelper::boxNames()) {
            if (auto box = quarn->getBoxWithoutCheckInternal(name.toStdString())) {
                box->close();
            }
        }
        db.reset();
        quarn.reset();
    }

    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files, QDir::Name); }
    QStringList filesMatching(const QString& pattern) const
    {
        return QDir(dir.path()).entryList({pattern}, QDir::Files, QDir::Name);
    }
    QByteArray bytes(const QString& name) const
    {
        QFile f(dir.file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    ScratchDir dir;
    // The file system the store uses from the next start on (the real one when none is given).
    quarn::FileSystem* fs = nullptr;
    quarn::InlineScheduler scheduler;
    std::unique_ptr<quarn::QuarnImpl> quarn;
    std::shared_ptr<MemorySecureStore> secure;
    std::unique_ptr<DatabaseHelper> db;
    DatabaseLimits limits{std::chrono::milliseconds(8000), std::chrono::milliseconds(10000),
                          std::chrono::milliseconds(150)};
};

// The store in a data folder, opened by this process while the program is not running (a test
// that starts the real program reads what it left).
class StoreOnDisk {
public:
    explicit StoreOnDisk(const QString& folder)
        : m_quarn(m_scheduler), m_db(m_quarn, std::make_shared<MemorySecureStore>(), folder)
    {
        m_quarn.init(QFile::encodeName(folder).toStdString());
        runTask(m_db.init());
    }
    ~StoreOnDisk()
    {
        for (const QString& name : DatabaseHelper::boxNames()) {
            if (auto box = m_quarn.getBoxWithoutCheckInternal(name.toStdString())) {
                box->close();
            }
        }
    }
    DatabaseHelper& db() { return m_db; }

private:
    quarn::InlineScheduler m_scheduler;
    quarn::QuarnImpl m_quarn;
    DatabaseHelper m_db;
};

// Collects what is written to the debug console (standard error) while it lives.
class ConsoleCapture {
public:
    ConsoleCapture()
    {
        std::fflush(stderr);
        m_saved = ::dup(2);
        m_file = std::tmpfile();
        ::dup2(::fileno(m_file), 2);
    }
    ~ConsoleCapture() { text(); }
    // Everything captured so far; ends the capture.
    QString text()
    {
        if (m_saved >= 0) {
            std::fflush(stderr);
            ::dup2(m_saved, 2);
            ::close(m_saved);
            m_saved = -1;
            std::rewind(m_file);
            QByteArray all;
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, m_file)) > 0) {
                all.append(buf, qsizetype(n));
            }
            std::fclose(m_file);
            m_text = QString::fromUtf8(all);
        }
        return m_text;
    }

private:
    int m_saved = -1;
    std::FILE* m_file = nullptr;
    QString m_text;
};

// An intact frame (its checksum matches) whose value is of a kind no reader knows: a box whose
// file holds it cannot be opened, as after a bad write by a build that is gone.
inline QByteArray undecodableFrame()
{
    const uint8_t head[] = {0x0c, 0x00, 0x00, 0x00, 0x01, 0x01, 'x', 0x0d};
    const uint32_t crc = quarn::Crc32::compute(head, 0, sizeof head);
    QByteArray frame(reinterpret_cast<const char*>(head), sizeof head);
    for (int i = 0; i < 4; ++i) {
        frame.append(char((crc >> (8 * i)) & 0xff));
    }
    return frame;
}

inline void appendTo(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::Append)) {
        file.write(bytes);
    }
}

// A task with the given uid, for lists that only need to be told apart.
inline Task taskNamed(const QString& uid)
{
    Task t(DateTime::local(2025, 5, 1, 12), DateTime::local(2099, 12, 31), DateTime::local(2025, 5, 1, 10));
    t.uid = uid;
    t.summary = QStringLiteral("任务 ") + uid;
    return t;
}

inline QStringList uidsOf(const QList<Task>& tasks)
{
    QStringList out;
    for (const Task& t : tasks) {
        out.append(t.uid);
    }
    return out;
}
