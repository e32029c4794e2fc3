#include "platform/store_move_notice.h"

#include "design/qml_module.h"

#include <QGuiApplication>
#include <QQuickView>
#include <QScreen>

StoreMoveNotice::StoreMoveNotice(QQmlEngine& engine) : m_view(std::make_unique<QQuickView>(&engine, nullptr))
{
    // A splash rather than a window of its own: nothing to close, move or put into the task bar.
    m_view->setFlags(Qt::SplashScreen | Qt::WindowStaysOnTopHint);
    m_view->setTitle(QStringLiteral("Miravet"));
    m_view->setResizeMode(QQuickView::SizeViewToRootObject);
    m_view->setSource(QmlModule::url(QStringLiteral("platform/StoreMoveNotice.qml")));
    if (QScreen* screen = m_view->screen() ? m_view->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        m_view->setPosition(area.center() - QPoint(m_view->width() / 2, m_view->height() / 2));
    }
    m_view->show();
}

StoreMoveNotice::~StoreMoveNotice()
{
    if (m_view) {
        m_view->hide();
    }
}
