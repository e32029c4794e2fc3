#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// The window's marker of changes the disk refused and the program keeps in memory
// (PendingWrites): shown in the rail from the first kept change until every one is stored, in
// the program's words (DiskTrouble).
class KeptChangesMarker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    // "3 处修改还没存好".
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // "磁盘空间已满。腾出空间后会自动存好，在那之前请不要退出 Miravet。"
    Q_PROPERTY(QString detail READ detail NOTIFY changed)

public:
    static KeptChangesMarker* instance();
    static KeptChangesMarker* create(QQmlEngine*, QJSEngine*);

    bool shown() const { return m_count > 0; }
    QString title() const;
    QString detail() const;

    // Reads PendingWrites again (the observer calls this).
    void update();

signals:
    void changed();

private:
    explicit KeptChangesMarker(QObject* parent = nullptr);
    int m_count = 0;
    int m_osError = 0;
};
