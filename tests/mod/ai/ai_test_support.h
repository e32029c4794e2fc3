#pragma once

#include "common/qt_print.h"
#include "common/test_support.h"
#include "mod/ai/ai_exception.h"
#include "model/format_exception.h"
#include "utils/clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <QCoroTask>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace ai_test {

// A task's outcome, filled in when it ends, so that a test can step time while it runs.
template <class T>
struct Outcome {
    bool done = false;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
};

template <class T>
QCoro::Task<> collectInto(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            out->value = true;
        } else {
            out->value = co_await std::move(task);
        }
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

// Starts the task and hands back its outcome, to be filled in later.
template <class T>
std::shared_ptr<Outcome<T>> start(QCoro::Task<T> task)
{
    auto out = std::make_shared<Outcome<T>>();
    collectInto(std::move(task), out);
    return out;
}

// Lets the event loop run for a while (replies already on the wire arrive).
inline void spinFor(std::chrono::milliseconds span)
{
    runEventsFor(span);
}

// Writes `bytes` to a new file at `path`; fails the test when the file cannot be opened.
inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A manual clock and timer source for the life of a test.
struct SteppedTime {
    ManualClock clock{DateTime::local(2026, 3, 2, 9, 0)};
    ManualTimerSource timers{clock};
    SteppedTime()
    {
        Clock::install(&clock);
        TimerSource::install(&timers);
    }
    ~SteppedTime()
    {
        TimerSource::install(nullptr);
        Clock::install(nullptr);
    }
};

// The text of a failure, with its kind: "AiException: …", "FormatException: …", or the
// program's own text form for the rest ("SocketException: …").
inline QString describeFailure(const std::exception_ptr& error)
{
    if (!error) {
        return QStringLiteral("(no failure)");
    }
    try {
        std::rethrow_exception(error);
    } catch (const AiException& e) {
        return QStringLiteral("AiException: ") + e.message();
    } catch (const FormatException& e) {
        return e.toString();
    } catch (const DescribedError& e) {
        return e.textForm();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("(unknown failure)");
    }
}

}  // namespace ai_test
