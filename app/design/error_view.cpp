/*
 * Routes a view's failure to the installed builder, or to the log while the static slot is empty.
 * install() replaces that one slot for the whole process, and isInstalled() tells whether it is
 * filled.
 */
#include "design/error_view.h"

#include "utils/dev_log.h"

#include <QJSEngine>

namespace {

ErrorView::Builder& builder()
{
    static ErrorView::Builder fn;
    return fn;
}

}  // namespace

ErrorView* ErrorView::instance()
{
    static ErrorView* view = new ErrorView();
    return view;
}

ErrorView* ErrorView::create(QQmlEngine*, QJSEngine*)
{
    ErrorView* view = instance();
    QJSEngine::setObjectOwnership(view, QJSEngine::CppOwnership);
    return view;
}

void ErrorView::install(Builder fn)
{
    builder() = std::move(fn);
}

bool ErrorView::isInstalled()
{
    return bool(builder());
}

void ErrorView::viewFailed(const QString& details)
{
    // The try covers the logging branch too, so nothing thrown while reporting reaches the caller,
    // whose view has already failed.
    try {
        if (const Builder& fn = builder()) {
            fn(details);
        } else {
            devLog(QStringLiteral("[Miravet]"), details);
        }
    } catch (...) {
        // A failed view never takes its parent down.
    }
}
