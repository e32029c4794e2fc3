#pragma once

#include "page/desktop/home_mod_hooks.h"
#include "page/desktop/kept_input_offer.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>

// The state behind DesktopFrame: the dragging flag of the drop target, the home hooks (started
// and disposed with the frame) and the work after the first frame.
class DesktopFrameState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool dragging READ dragging NOTIFY draggingChanged)
    // The window the frame is in: its first drawn frame triggers afterFirstFrame().
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)

public:
    static constexpr double kRailWidth = 208;
    static constexpr double kContentMaxWidth = 920;
    // The least size of the window the frame is in: the rail's entries and every page's controls
    // fit there (narrower, the to-do tab's chips are cut; shorter, the rail loses its entries).
    static constexpr int kLeastWindowWidth = 720;
    static constexpr int kLeastWindowHeight = 480;

    explicit DesktopFrameState(QObject* parent = nullptr);
    ~DesktopFrameState() override;

    // The widest the content may be in a window of width w: min(920, (w − 208) × 0.72), and
    // 920 when the formula gives no number.
    Q_INVOKABLE static double contentMaxWidth(double windowWidth);

    // The shared items for dropped files: the path, and as name the last part of the path by the
    // platform's own rules (on Linux a backslash is part of a file name).
    static QList<SharedItem> sharedItemsFromUrls(const QList<QUrl>& urls);

    bool dragging() const { return m_dragging; }
    QQuickWindow* window() const { return m_window; }
    void setWindow(QQuickWindow* window);
    HomeModHooks& modHooks();

    Q_INVOKABLE void start();
    Q_INVOKABLE void dispose();
    // Runs once after the frame's first frame: the offer of what the last run kept of the
    // student's input, and the update check on start.
    Q_INVOKABLE void afterFirstFrame();

    Q_INVOKABLE void dragEntered();
    Q_INVOKABLE void dragExited();
    Q_INVOKABLE void dropped(const QList<QUrl>& urls);

signals:
    void draggingChanged();
    void windowChanged();

private:
    void setDragging(bool dragging);
    std::unique_ptr<HomeModHooks> m_modHooks;
    // What the last run kept of the student's input, offered after the first frame.
    std::unique_ptr<KeptInputOffer> m_keptOffer;
    bool m_dragging = false;
    bool m_afterFirstFrameDone = false;
    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_frameConnection;
};
