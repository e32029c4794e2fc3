#include "quick_setup.h"
#include "utils/clock.h"

#include <QQmlEngine>

#include <chrono>
#include <memory>

// The design kit's delays (the tap window of the cards and buttons) on a clock the QML tests step,
// so what they check never turns on how soon a busy machine runs a timer.
class KitTimers : public QObject {
    Q_OBJECT

public:
    // From now on the kit's delays wait for advance().
    Q_INVOKABLE void step()
    {
        real();
        m_clock = std::make_unique<ManualClock>();
        m_source = std::make_unique<ManualTimerSource>(*m_clock);
        TimerSource::install(m_source.get());
    }
    // Moves the stepped clock by `ms`, running the delays that fall due on the way.
    Q_INVOKABLE void advance(int ms)
    {
        if (m_source) {
            m_source->advance(std::chrono::milliseconds(ms));
        }
    }
    // The kit's delays run on Qt's timers again.
    Q_INVOKABLE void real()
    {
        TimerSource::install(nullptr);
        m_source.reset();
        m_clock.reset();
    }

private:
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<ManualTimerSource> m_source;
};

class DesignKitQuickSetup final : public QuickEnvSetup {
public:
    DesignKitQuickSetup() : QuickEnvSetup(false) {}

protected:
    void registerEnvironment(QQmlEngine&) override { qmlRegisterSingletonInstance("DesignKitTest", 1, 0, "KitTimers", &m_timers); }
    void tearDown() override { m_timers.real(); }

private:
    KitTimers m_timers;
};

MIRAVET_QUICK_SETUP(design_kit, miravet_design_kit_quick, DesignKitQuickSetup)

#include "design_kit_quick_setup.moc"
