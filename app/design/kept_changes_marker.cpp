/*
 * Holds a copy of how many writes PendingWrites still has waiting and of the disk error behind
 * them, and words both for QML. The observer set in instance() runs update(), which refreshes the
 * copy and emits changed(); title() and detail() build their text from that copy.
 */
#include "design/kept_changes_marker.h"

#include "database/pending_writes.h"
#include "utils/disk_trouble.h"

#include <QJSEngine>
#include <QPointer>

KeptChangesMarker::KeptChangesMarker(QObject* parent) : QObject(parent) {}

KeptChangesMarker* KeptChangesMarker::instance()
{
    static KeptChangesMarker* marker = [] {
        auto* made = new KeptChangesMarker;
        QPointer<KeptChangesMarker> weak(made);
        PendingWrites::setObserver([weak] {
            if (weak) {
                weak->update();
            }
        });
        // Picks up writes that were already waiting before the observer was set.
        made->update();
        return made;
    }();
    return marker;
}

KeptChangesMarker* KeptChangesMarker::create(QQmlEngine*, QJSEngine*)
{
    KeptChangesMarker* marker = instance();
    // The static pointer in instance() keeps using this object, so the QML engine must not delete
    // it.
    QJSEngine::setObjectOwnership(marker, QJSEngine::CppOwnership);
    return marker;
}

QString KeptChangesMarker::title() const
{
    return QStringLiteral("%1 处修改还没存好").arg(m_count);
}

QString KeptChangesMarker::detail() const
{
    const DiskTrouble::Kind kind = DiskTrouble::kindOf(m_osError);
    const QString when = kind == DiskTrouble::Kind::full       ? QStringLiteral("腾出空间后")
                         : kind == DiskTrouble::Kind::readOnly ? QStringLiteral("磁盘恢复可写后")
                         : kind == DiskTrouble::Kind::denied   ? QStringLiteral("权限改好后")
                                                               : QStringLiteral("磁盘恢复后");
    return DiskTrouble::cause(m_osError) + QStringLiteral("。") + when +
           QStringLiteral("会自动存好，在那之前请不要退出 Miravet。");
}

void KeptChangesMarker::update()
{
    // A change being written again is still waiting: the marker stays through every retry.
    const int count = PendingWrites::waiting();
    const int osError = PendingWrites::keptOsError();
    // With nothing waiting before or now, a different error changes nothing on show. With 3 still
    // waiting, a new error does, as detail() names its cause.
    if (count == m_count && (count == 0 || osError == m_osError)) {
        return;
    }
    m_count = count;
    if (osError != 0) {
        m_osError = osError;
    }
    emit changed();
}
