/*
 * Holds the hooks object shared by C++ and QML and signals its counter changes.
 */
#include "option_hooks.h"

#include <QJSEngine>
#include <QQmlEngine>

OptionHooks* OptionHooks::instance()
{
    static OptionHooks* hooks = new OptionHooks();
    return hooks;
}

OptionHooks* OptionHooks::create(QQmlEngine*, QJSEngine*)
{
    OptionHooks* hooks = instance();
    // Otherwise the QML engine would take ownership and could delete an object C++ still uses.
    QJSEngine::setObjectOwnership(hooks, QJSEngine::CppOwnership);
    return hooks;
}

void OptionHooks::setAppErrorCount(int count)
{
    count = qMax(0, count);
    if (count == m_appErrorCount) {
        return;
    }
    m_appErrorCount = count;
    emit appErrorCountChanged();
}

void OptionHooks::bumpWebDavSyncRevision()
{
    ++m_webDavSyncRevision;
    emit webDavSyncRevisionChanged();
}
