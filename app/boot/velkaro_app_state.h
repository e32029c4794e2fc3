#pragma once

#include "boot/app_lifecycle.h"
#include "model/option.h"

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

#include <memory>

// The state of the root app VelkaroApp: the app's settings that the screens read (title,
// locale, 24-hour time, the brightness in force), the foreground lease and lifecycle of the one
// window, and the deep-link subscription.
//
// Lifecycle on the desktop, from the window the root app sits in (observed from its first
// showing on, so the hidden window of the start does not count as a pause):
//   minimised or hidden             → paused   (lease dropped, away time starts)
//   visible without the focus       → inactive (nothing happens)
//   visible with the focus          → resumed  (lease, focus resume after 60 s away, …)
class VelkaroAppState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString localeName READ localeName CONSTANT)
    Q_PROPERTY(bool alwaysUse24HourFormat READ alwaysUse24HourFormat CONSTANT)
    Q_PROPERTY(int brightnessMode READ brightnessMode NOTIFY brightnessChanged)
    Q_PROPERTY(bool dark READ dark NOTIFY brightnessChanged)
    Q_PROPERTY(QString lifecycleState READ lifecycleStateName NOTIFY lifecycleStateChanged)
    Q_PROPERTY(bool leaseRunning READ leaseRunning NOTIFY lifecycleStateChanged)

public:
    explicit VelkaroAppState(QObject* parent = nullptr);
    ~VelkaroAppState() override;

    QQuickWindow* window() const { return m_window; }
    void setWindow(QQuickWindow* window);

    static QString title() { return QStringLiteral("Miravet"); }
    static QString localeName() { return QStringLiteral("zh"); }
    static bool alwaysUse24HourFormat() { return true; }
    int brightnessMode() const;
    bool dark() const { return m_dark; }
    QString lifecycleStateName() const;
    bool leaseRunning() const { return m_lifecycle->leaseRunning(); }
    AppLifecycle& lifecycle() { return *m_lifecycle; }

    Q_INVOKABLE void initState();
    Q_INVOKABLE void dispose();
    // The state the window's current look maps to.
    static AppLifecycleState stateForWindow(bool visible, QWindow::Visibility visibility, bool active);
    // Feeds a state in as the window would (tests drive the lifecycle through this too).
    void applyLifecycleState(AppLifecycleState state);
    // A link as the deep-link stream delivers it.
    Q_INVOKABLE void receiveLink(const QString& link);
    // Whether the platform itself is in dark mode (used for the "system" brightness).
    static bool systemIsDark();

signals:
    void windowChanged();
    void brightnessChanged();
    void lifecycleStateChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void observeWindow();
    void windowLookChanged();
    void watchOption();
    void updateBrightness();

    QPointer<QQuickWindow> m_window;
    std::unique_ptr<AppLifecycle> m_lifecycle;
    AppLifecycleState m_state = AppLifecycleState::resumed;
    bool m_started = false;
    bool m_windowSeen = false;
    bool m_dark = false;
    QPointer<QObject> m_optionWatch;
};
