#pragma once

#include "model/task.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDate>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class DatabaseHelper;

// The focus tab: starts runs, shows and handles a run that was left unfinished, and today's and
// this week's totals. Built once with the desktop home; its opening adopts stale sessions and
// settles a run suspended for more than 12 hours. The derived texts are computed again whenever
// refresh() runs (after its own dialogs and pages, whenever the tab is shown, and once opened
// whenever the local date or the process's time zone moves on, so "today" is today's).
class FocusHomeController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString todayLine READ todayLine NOTIFY changed)
    Q_PROPERTY(bool hasSuspended READ hasSuspended NOTIFY changed)
    Q_PROPERTY(QString suspendedHint READ suspendedHint NOTIFY changed)
    Q_PROPERTY(QString notice READ notice NOTIFY changed)
    Q_PROPERTY(QString targetLabel READ targetLabel NOTIFY changed)
    Q_PROPERTY(bool hasTarget READ hasTarget NOTIFY changed)
    Q_PROPERTY(QString targetHint READ targetHint NOTIFY changed)
    Q_PROPERTY(QString recordSubtitle READ recordSubtitle NOTIFY changed)
    Q_PROPERTY(QString footnote READ footnote NOTIFY changed)

public:
    enum class PendingChoice { resume, finishAndStart };

    explicit FocusHomeController(QObject* parent = nullptr);

    Q_INVOKABLE void open();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void start();
    Q_INVOKABLE void resumeSuspended();
    Q_INVOKABLE void finishSuspended();
    Q_INVOKABLE void clearTarget();
    // "选择待办" and "命名项目".
    Q_INVOKABLE void pickTask();
    Q_INVOKABLE void nameProject();
    // The row "专注记录": the statistics page; redraws when it has closed.
    Q_INVOKABLE void openRecords();
    // The text of the naming dialog: the project, trimmed; clears the task.
    Q_INVOKABLE void setProject(const QString& text);
    Q_INVOKABLE QString project() const { return m_project; }

    QString todayLine() const;
    bool hasSuspended() const { return m_hasSuspended; }
    QString suspendedHint() const { return m_suspendedHint; }
    QString notice() const { return m_hasSuspended ? m_notice.value_or(QString()) : QString(); }
    QString targetLabel() const;
    bool hasTarget() const { return m_task || !m_project.isEmpty(); }
    QString targetHint() const;
    QString recordSubtitle() const;
    QString footnote() const;

    void setTask(std::optional<Task> task);
    std::chrono::microseconds todayTotal() const { return m_today; }
    std::chrono::microseconds weekTotal() const { return m_week; }

    QCoro::Task<void> _open();
    QCoro::Task<void> _start();
    QCoro::Task<void> _resumeSuspended();
    QCoro::Task<bool> _finishSuspended();
    QCoro::Task<std::optional<PendingChoice>> _askAboutPendingFocus();
    QCoro::Task<void> _pickTask();
    QCoro::Task<void> _nameProject();
    void _syncFocusRuntime();

signals:
    void changed();

private:
    void followDay();

    DatabaseHelper* m_db = nullptr;
    // The local date and the zone of the latest refresh.
    QDate m_refreshedOn;
    QByteArray m_refreshedZone;
    std::optional<Task> m_task;
    QString m_project;
    std::optional<QString> m_notice;
    bool m_hasSuspended = false;
    QString m_suspendedHint;
    QString m_suspendedName;
    std::chrono::microseconds m_suspendedWork{0};
    std::chrono::microseconds m_today{0};
    std::chrono::microseconds m_week{0};
    int m_workMinutes = 60;
    int m_restMinutes = 15;
    bool m_opened = false;
};

// "刚刚" under a minute, whole minutes + " 分钟前" up to 59, whole hours + " 小时前" beyond.
QString focusAgoText(std::chrono::microseconds since);
