#pragma once

#include "mod/backup/lan_sync_conflict.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The state and actions of the conflicts page (LanConflictsPage.qml), which owns it. The
// records live in the conflict store; the page shows them in stored order and the student
// settles each field, or a whole record, by choosing this device's value or the other's.
//
// The store is read again before every change, and records are changed by uid, so a record a
// merge stored while the page was open is never erased by the page's next save.
class LanConflictsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // One map per record: {"uid", "title" (as shown), "fields": [{"label", "local", "remote"}]}.
    Q_PROPERTY(QVariantList records READ records NOTIFY recordsChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    explicit LanConflictsController(QObject* parent = nullptr);

    QVariantList records() const { return m_view; }
    bool busy() const { return m_busy; }

    // Reads the stored records.
    Q_INVOKABLE void load();
    // A row tap: that side's value of that field into the live task (remote: the other device's).
    Q_INVOKABLE void chooseField(const QString& uid, const QString& label, bool remote);
    // "全用本机" / "全用对方": every field of the record from one side, then the record goes.
    Q_INVOKABLE void chooseAll(const QString& uid, bool remote);

    // The same, awaitable (the invokables start these).
    QCoro::Task<> settle(QString uid, QStringList labels, bool remote, bool wholeRecord);

    // The title a card shows: the record's, or "（未命名待办）" when empty.
    static QString shownTitle(const QString& title);

signals:
    void recordsChanged();
    void busyChanged();

private:
    void show(const QList<LanSyncConflict>& records);
    const LanSyncConflict* recordOf(const QString& uid) const;

    QList<LanSyncConflict> m_records;
    QVariantList m_view;
    bool m_busy = false;
};
