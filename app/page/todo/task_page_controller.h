#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "mod/task/flow_controller.h"
#include "mod/task/task_controller.h"
#include "model/task.h"
#include "utils/date_time.h"

#include <QAbstractListModel>

#include <vector>

// The to-do cards as a list model with one role, "modelData": each card's map is made when a
// view asks for it, from the copy of its task and the time of the latest rebuild, so a long
// list keeps its tasks rather than a map of texts per card.
class TaskCardListModel final : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // Replaces every card (a reset: a view starts again at the top, as with a new list).
    void assign(std::vector<Task> tasks, DateTime now);
    // Every card's map, in order.
    QVariantList cards() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    std::vector<Task> m_tasks;
    DateTime m_now;
};

// The state of the to-do tab (TaskPage.qml). The page owns nothing: it builds and registers the
// task controller and the clock as its construction does (the first registration in the process
// wins; while the shared task values are not there yet it looks again every quarter of a second)
// and shows what they hold.
//
// `cards`, `tabCounts` and `tags` are rebuilt when the live list, the view (tab, tags, filters,
// sort) or the tag library changes, and when the local date or the process's time zone does
// (midnight, a wall clock set right across a day, the system's zone changed): the day windows
// ("today", "tomorrow", "this week", overdue) and the cards' dates follow the local date. The
// clock rebuilds nothing else. Each card is a map of texts computed at the rebuild's time
// (TaskCard::cardModel); only its status label follows `flow.now` (statusLabel).
class TaskPageController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(QObject* tasks READ tasksObject NOTIFY readyChanged)
    Q_PROPERTY(FlowController* flow READ flowController NOTIFY readyChanged)
    Q_PROPERTY(QVariantList cards READ cards NOTIFY cardsChanged)
    // The same cards as a list model (role "modelData"), for the list view: a view given the
    // list itself would hold a converted copy of every card.
    Q_PROPERTY(QObject* cardModel READ cardModel CONSTANT)
    Q_PROPERTY(QVariantList tabCounts READ tabCounts NOTIFY cardsChanged)
    // {name, color} per tag of the library, in order.
    Q_PROPERTY(QVariantList tags READ tags NOTIFY tagsChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)
    // How often the list was rebuilt: for tests of what rebuilds it.
    Q_PROPERTY(int buildCount READ buildCount NOTIFY cardsChanged)

public:
    explicit TaskPageController(QObject* parent = nullptr);
    ~TaskPageController() override;

    void classBegin() override {}
    void componentComplete() override;

    bool ready() const { return m_tasks != nullptr && m_flow != nullptr; }
    QObject* tasksObject() const;
    TaskController* taskController() const { return m_tasks; }
    FlowController* flowController() const { return m_flow; }
    QVariantList cards() const { return m_cardModel.cards(); }
    QObject* cardModel() { return &m_cardModel; }
    QVariantList tabCounts() const { return m_tabCounts; }
    QVariantList tags() const { return m_tags; }
    bool refreshing() const { return m_refreshing; }
    int buildCount() const { return m_buildCount; }

    // The card's status label at `now` (the clock's now), from the card's kind, status, start
    // and end (microseconds since the epoch).
    Q_INVOKABLE static QString statusLabel(int kind, int status, double startUs, double endUs, const QDateTime& now);

    // The card's tap: selects in batch mode, else opens the detail page and writes its result back.
    Q_INVOKABLE void openCard(const QString& uid);
    // The swipes; both do nothing in batch mode. swipeDelete answers through deleteSettled.
    Q_INVOKABLE void swipeDone(const QString& uid);
    Q_INVOKABLE void swipeDelete(const QString& uid);
    // The navigation bar's three buttons.
    Q_INVOKABLE void openSearch();
    Q_INVOKABLE void newDeadline();
    Q_INVOKABLE void showMore();
    // Pull-to-refresh; `refreshing` until it is over.
    Q_INVOKABLE void pullRefresh();
    // The more menu's two bulk deletions.
    Q_INVOKABLE void deleteCompleted();
    Q_INVOKABLE void deleteFailed();

    QCoro::Task<void> _newDeadline();
    QCoro::Task<void> _showMore();
    QCoro::Task<void> _deleteCompleted();
    QCoro::Task<void> _deleteFailed();
    QCoro::Task<void> _pullRefresh();
    QCoro::Task<void> _swipeDelete(QString uid);
    // "删除 3 条已完成的待办？"; true only for "删除". Shows nothing for a count below 1.
    QCoro::Task<bool> _confirmBulkDelete(QString what, int count);

    // Rebuilds cards and counts now.
    void rebuild();
    void rebuildTags();

signals:
    void readyChanged();
    void cardsChanged();
    void tagsChanged();
    void refreshingChanged();
    // After a left swipe: whether the task was deleted (false: the card comes back).
    void deleteSettled(const QString& uid, bool deleted);

private:
    bool tryRegister();
    // Called on every tick of the clock view: rebuilds when the day or the zone moved on.
    void followDay();

    QPointer<TaskController> m_tasks;
    QPointer<FlowController> m_flow;
    TaskCardListModel m_cardModel;
    QVariantList m_tabCounts{0, 0, 0, 0};
    QVariantList m_tags;
    bool m_refreshing = false;
    int m_buildCount = 0;
    // The local date and the zone of the latest rebuild.
    QDate m_builtOn;
    QByteArray m_builtZone;
    QTimer m_retry;
};
