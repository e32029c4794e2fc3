#pragma once

#include <QAnimationDriver>
#include <QElapsedTimer>
#include <QObject>
#include <QtQml/qqml.h>

#include <functional>
#include <memory>

class QQmlEngine;

// Drives Qt's animations by a clock the test moves: an animation is where its own time puts it,
// however late a busy machine draws its frames.
class SteppedAnimationDriver final : public QAnimationDriver {
public:
    qint64 elapsed() const override { return m_elapsed; }
    void step(int ms)
    {
        m_elapsed += ms;
        advance();
    }

private:
    qint64 m_elapsed = 0;
};

// The QML tests' hold on animations (the singleton `AnimationClock` of the module
// `QuickTestClock`): after step(), animations move only by advance(), so a test sees every value
// an animation passes through, whatever the machine is busy with; real() gives them back to Qt's
// clock, as the end of the folder's tests does.
class AnimationClock : public QObject {
    Q_OBJECT

public:
    ~AnimationClock() override { real(); }
    Q_INVOKABLE void step();
    Q_INVOKABLE void advance(int ms);
    Q_INVOKABLE void real();

private:
    std::unique_ptr<SteppedAnimationDriver> m_driver;
};

// The QML tests' waits for a state (the singleton `StateWaits` of the module `QuickTestClock`,
// used by its `StateTestCase`): the monotonic clock they are measured on, and how long one may
// take on a busy machine (the screen tests' state limit, scaled as their waits of real time are).
class StateWaits : public QObject {
    Q_OBJECT
    Q_PROPERTY(int limit READ limit CONSTANT)

public:
    StateWaits() { m_clock.start(); }
    int limit() const;
    Q_INVOKABLE double now() const { return double(m_clock.elapsed()); }
    // runPostedWork (posted_work.h) within the limit.
    Q_INVOKABLE bool runPosted();

private:
    QElapsedTimer m_clock;
};

// The setup object of one folder's Qt Quick tests; Qt Quick Test calls its slots by name. It
// prepares the app's QML module as the program prepares its engine, and in test mode also puts
// the known folders in test mode. A folder's setup registers its environment's singletons in
// registerEnvironment and takes them down in tearDown, after the folder's last test.
class QuickEnvSetup : public QObject {
    Q_OBJECT

public:
    explicit QuickEnvSetup(bool testMode = true);

public slots:
    void applicationAvailable();
    void qmlEngineAvailable(QQmlEngine* engine);
    void cleanupTestCase();

protected:
    virtual void registerEnvironment(QQmlEngine& engine);
    virtual void tearDown();

private:
    bool m_testMode;
    AnimationClock m_animations;
    StateWaits m_waits;
};

// The setup of a folder whose QML tests need one environment object: registered as the singleton
// `name` of the module `uri`, and torn down after the folder's last test.
template <class Env>
class OneEnvQuickSetup : public QuickEnvSetup {
public:
    OneEnvQuickSetup(const char* uri, const char* name) : m_uri(uri), m_name(name) {}

protected:
    void registerEnvironment(QQmlEngine&) override { qmlRegisterSingletonInstance(m_uri, 1, 0, m_name, &m_env); }
    void tearDown() override { m_env.tearDown(); }

private:
    const char* m_uri;
    const char* m_name;
    Env m_env;
};

// The Qt Quick Test program holds the QML tests of every screen folder; CTest picks a folder's
// setup with `--setup <key>`. `program` is the name Qt Quick Test reports the run under.
struct QuickSetupEntry {
    const char* program;
    std::function<std::unique_ptr<QObject>()> make;
};

bool registerQuickSetup(const char* key, const char* program, std::function<std::unique_ptr<QObject>()> make);
const QuickSetupEntry* findQuickSetup(const char* key);

#define MIRAVET_QUICK_SETUP(key, program, SetupClass)                                                   \
    [[maybe_unused]] static const bool miravetQuickSetup_##key =                                         \
        registerQuickSetup(#key, #program, [] { return std::unique_ptr<QObject>(new SetupClass); });
