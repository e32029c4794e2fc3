#pragma once

#include "mod/task/task_search.h"
#include "model/task.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <vector>

// The task search page (TaskSearchPage.qml): a copy of the live list taken when the page opens,
// the query, and the hit rows, built again on every change of the query and after every edit.
// An edit made from a hit is written into the live list and into the copy, so it shows at once;
// tasks created or deleted elsewhere are not seen until the page is opened again.
class TaskSearchController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    // {uid, title, subtitle} per hit, latest first.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    // The centred hint instead of the rows, or empty while there are hits.
    Q_PROPERTY(QString hint READ hint NOTIFY rowsChanged)

public:
    explicit TaskSearchController(QObject* parent = nullptr);

    void load(std::vector<Task> tasks);
    const std::vector<Task>& tasks() const { return m_tasks; }

    QString query() const { return m_query; }
    void setQuery(const QString& query);
    QVariantList rows() const { return m_rows; }
    QString hint() const { return m_hint; }

    // The row's tap: the detail page for that task; its result is written back, then the page
    // rebuilds.
    Q_INVOKABLE void openRow(const QString& uid);
    QCoro::Task<void> _openRow(QString uid);
    void rebuild();

signals:
    void queryChanged();
    void rowsChanged();

private:
    std::vector<Task> m_tasks;
    TaskSearch::Index m_index;  // over m_tasks; made again whenever they change
    QString m_query;
    QVariantList m_rows;
    QString m_hint;
};

// Pushes the search page over a copy of the live list "taskList" (empty when it is not
// registered) and completes when the page has gone.
QCoro::Task<void> openTaskSearch();
