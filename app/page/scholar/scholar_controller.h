#pragma once

#include "http/failure_text.h"
#include "model/module_fetch_status.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QTimer>

// The academic home screen's controller, as far as the diagnostics panel needs it today: the
// foreground refresh behind "重新检查". The academic screens build the rest of it here.
//
// Registered in the service locator without a tag by the academic home screen; when that
// screen has not been shown there is none, and the panel's re-check only reads the log again.
class ScholarController : public QObject {
    Q_OBJECT

public:
    explicit ScholarController(QObject* parent = nullptr);
    ~ScholarController() override;

    // Runs a foreground refresh of the student record "scholar" with partial updates and
    // per-module statuses, refreshes the holder and returns the refresh's texts. While any
    // fetch runs the status feed ticks every 2.5 s. A failure reaches the caller after the
    // running count has gone down.
    virtual QCoro::Task<QList<FailureText>> fetchData();

    int runningFetches() const { return m_running; }
    QList<ModuleFetchStatus> fetchStatuses() const { return m_statuses; }

signals:
    void runningFetchesChanged();
    // One tick of the status feed: the screen redraws its progress from fetchStatuses().
    void statusFeedTick();

protected:
    void fetchStarted();
    void fetchEnded();

private:
    int m_running = 0;
    QList<ModuleFetchStatus> m_statuses;
    QTimer m_feed;
};
