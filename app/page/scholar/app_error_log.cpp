/*
 * Keeps the errors of views that failed to build and guards the path that leads there. A failure
 * enters through ErrorView or a direct call to handle(), goes to the replaceable recorder if one
 * is set and otherwise to AppErrorLog::record(). Each change to the log then updates the count
 * held by OptionHooks and signals QML.
 */
#include "app_error_log.h"

#include "design/error_view.h"
#include "page/option/option_hooks.h"
#include "utils/dev_log.h"

#include <QJSEngine>

namespace {

std::function<void(const QString&)>& recorder()
{
    static std::function<void(const QString&)> fn;
    return fn;
}

}  // namespace

AppErrorLog* AppErrorLog::instance()
{
    static AppErrorLog* log = new AppErrorLog();
    return log;
}

AppErrorLog* AppErrorLog::create(QQmlEngine*, QJSEngine*)
{
    AppErrorLog* log = instance();
    // The instance is shared for the whole run, so the QML engine must not collect it.
    QJSEngine::setObjectOwnership(log, QJSEngine::CppOwnership);
    return log;
}

void AppErrorLog::record(const QString& details)
{
    try {
        devLog(QStringLiteral("[Miravet]"), QStringLiteral("视图构建失败：") + details);
        m_entries.prepend(details);
        // With 20 entries stored, a new one makes 21 and the loop drops the last, which is the
        // oldest.
        while (m_entries.size() > kLimit) {
            m_entries.removeLast();
        }
        changed();
    } catch (...) {
        // Recording never takes the screen down with it.
    }
}

void AppErrorLog::clear()
{
    m_entries.clear();
    changed();
}

void AppErrorLog::changed()
{
    // The hook gets its count before the signal, so a slot that reads it sees the new number.
    OptionHooks::instance()->setAppErrorCount(count());
    emit countChanged();
}

ScholarErrorHandler* ScholarErrorHandler::instance()
{
    static ScholarErrorHandler* handler = new ScholarErrorHandler();
    return handler;
}

ScholarErrorHandler* ScholarErrorHandler::create(QQmlEngine*, QJSEngine*)
{
    ScholarErrorHandler* handler = instance();
    QJSEngine::setObjectOwnership(handler, QJSEngine::CppOwnership);
    return handler;
}

void ScholarErrorHandler::installAsErrorView()
{
    ErrorView::install([](const QString& details) { instance()->handle(details); });
}

void ScholarErrorHandler::setRecorderForTesting(std::function<void(const QString&)> fn)
{
    recorder() = std::move(fn);
}

bool ScholarErrorHandler::handle(const QString& details)
{
    // A view failing inside the recorder comes back here; returning early stops endless recursion.
    if (m_recording) {
        return false;
    }
    m_recording = true;
    try {
        if (recorder()) {
            recorder()(details);
        } else {
            AppErrorLog::instance()->record(details);
        }
    } catch (...) {
        // The view stays empty either way.
    }
    m_recording = false;
    return true;
}
