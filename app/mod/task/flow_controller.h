#pragma once

#include "utils/clock.h"
#include "utils/date_time.h"

#include <QDateTime>
#include <QObject>

#include <memory>

// The clock of the views whose text depends on the time of day (the state label of each task
// card: not started, running, ended, to be reminded, reminded): `now` is set to the current
// local time once a second, so those views follow the time without a timer of their own.
//
// One controller serves the process, registered in the service locator by type without a tag:
// the first registration wins and is started at once (onInit); later candidates are dropped and
// the registered one is handed back. The to-do tab registers it with its task controller; the
// calendar tab takes the same one. Its tick comes from the timer source, its time from Clock.
class FlowController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QDateTime now READ nowValue NOTIFY nowChanged)

public:
    // `now` starts at the time of construction.
    explicit FlowController(QObject* parent = nullptr);
    ~FlowController() override;

    static FlowController& registerController(std::unique_ptr<FlowController> candidate);
    // The registered controller, created, registered and started when there is none.
    static FlowController& ensureRegistered();

    // Starts the 1-second tick; the first tick comes one second later.
    void onInit();
    // Stops the tick.
    void onClose();
    bool isTicking() const { return m_timer != nullptr; }

    // Sets now to the current local time; observers are told on every tick.
    void _onTick();

    const DateTime& now() const { return m_now; }
    QDateTime nowValue() const { return m_now.toQDateTime(); }

signals:
    void nowChanged();

private:
    DateTime m_now;
    std::unique_ptr<TimerHandle> m_timer;
};
