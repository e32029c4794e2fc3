#pragma once

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// The batch edit's face for QML: the mode, the selection and the bar's three actions, which run
// TaskBatchEdit's bulk actions on the registered task controller with the live list as it is at
// the tap. TaskBatchBar.qml draws the bar; task cards call toggle and isSelected.
class TaskBatchBarKit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(QStringList selected READ selected NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)

public:
    static TaskBatchBarKit* instance();
    static TaskBatchBarKit* create(class QQmlEngine*, class QJSEngine*);

    bool active() const;
    QStringList selected() const;
    int count() const;

    Q_INVOKABLE void enter();
    Q_INVOKABLE void exit();
    Q_INVOKABLE void toggle(const QString& uid);
    Q_INVOKABLE bool isSelected(const QString& uid) const;
    // "未完成", "完成", "删除".
    Q_INVOKABLE void restore();
    Q_INVOKABLE void complete();
    Q_INVOKABLE void remove();

signals:
    void changed();

private:
    explicit TaskBatchBarKit(QObject* parent = nullptr);
};
