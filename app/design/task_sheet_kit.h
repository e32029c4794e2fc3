#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The task sheets' texts and orders for QML (TaskSheetLabels), and the to-do page's way into the
// filter, sort and kind sheets. Kinds and priorities are the stored indexes of TaskType and
// TaskPriority.
class TaskSheetKit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // fixed, deadline, remind, memo.
    Q_PROPERTY(QVariantList kindOrder READ kindOrder CONSTANT)
    // urgent, high, normal, low.
    Q_PROPERTY(QVariantList priorityOrder READ priorityOrder CONSTANT)
    Q_PROPERTY(QStringList dueOrder READ dueOrder CONSTANT)
    Q_PROPERTY(QStringList sortOrder READ sortOrder CONSTANT)

public:
    static TaskSheetKit* instance();
    static TaskSheetKit* create(class QQmlEngine*, class QJSEngine*);

    QVariantList kindOrder() const;
    QVariantList priorityOrder() const;
    QStringList dueOrder() const;
    QStringList sortOrder() const;

    // "活动", "截止", "提醒", "备忘" (a past copy: "活动").
    Q_INVOKABLE static QString kindLabel(int kind);
    Q_INVOKABLE static QString kindHint(int kind);
    // The kind the kind control shows: a past copy shows as an activity.
    Q_INVOKABLE static int shownKind(int kind);
    Q_INVOKABLE static QString priorityLabel(int priority);
    Q_INVOKABLE static QString dueLabel(const QString& due);
    Q_INVOKABLE static QString sortLabel(const QString& field);

    // The sheets for `controller`, or for the registered TaskController when it is null.
    Q_INVOKABLE void showFilterSheet(QObject* controller = nullptr);
    Q_INVOKABLE void showSortSheet(QObject* controller = nullptr);
    Q_INVOKABLE void showKindFilterSheet(QObject* controller = nullptr);

private:
    explicit TaskSheetKit(QObject* parent = nullptr);
};
