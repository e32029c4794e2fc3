/*
 * Shows one QML screen at a time in an engine and window of its own, and offers helpers to find
 * items, wait, take pictures and read QR codes. load() has to come first: without a view the
 * lookups return null, settle() returns false and grab() returns a null image.
 */
#include "campus_screen.h"

#include "../common/test_time_scale.h"
#include "common/test_support.h"

#include "boot/ui_setup.h"
#include "design/qml_module.h"
#include "root_navigator_window.h"
#include "screen_render.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

CampusScreen::CampusScreen() = default;

CampusScreen::~CampusScreen()
{
    close();
}

QString CampusScreen::load(const QString& relativePath, const QVariantMap& properties, QSize size)
{
    close();
    m_engine = std::make_unique<QQmlEngine>();
    UiSetup::prepare(*m_engine);
    m_view = std::make_unique<QQuickView>(m_engine.get(), nullptr);
    m_view->setResizeMode(QQuickView::SizeRootObjectToView);
    m_view->resize(size);
    // Initial properties apply while the root object is created, so they have to be set before
    // setSource().
    m_view->setInitialProperties(properties);
    m_view->setSource(QmlModule::url(relativePath));
    if (m_view->status() != QQuickView::Ready || !m_view->rootObject()) {
        QStringList messages;
        for (const QQmlError& e : m_view->errors()) {
            messages << e.toString();
        }
        return messages.join(QLatin1Char('\n'));
    }
    m_view->show();
    if (!QTest::qWaitForWindowExposed(m_view.get(), stateWaitMs())) {
        return QStringLiteral("the window was never exposed");
    }
    return {};
}

QQuickItem* CampusScreen::root() const
{
    return m_view ? m_view->rootObject() : nullptr;
}

QQuickItem* CampusScreen::find(const QString& objectName) const
{
    return findItem(root(), objectName);
}

QObject* CampusScreen::state() const
{
    return root() ? root()->property("state_").value<QObject*>() : nullptr;
}

QImage CampusScreen::grab(const QString& pngName)
{
    if (!m_view) {
        return {};
    }
    // Posted work and a frame are finished first, so the picture shows the current state.
    if (!settle()) {
        return {};
    }
    const QImage image = m_view->grabWindow();
    if (!pngName.isEmpty()) {
        const QString folder = screenshotDir() + QStringLiteral("/campus");
        QDir().mkpath(folder);
        image.save(folder + QLatin1Char('/') + pngName + QStringLiteral(".png"), "PNG");
    }
    return image;
}

bool CampusScreen::settle()
{
    return m_view && runPostedAndAFrame(m_view.get());
}

void CampusScreen::close()
{
    // The view goes first because its items live in the engine and must not outlive it.
    m_view.reset();
    m_engine.reset();
}

bool pumpUntil(const std::function<bool()>& done)
{
    return waitForState(done);
}

bool runPosted()
{
    return runPostedAndAFrame(nullptr);
}

ZbarResult readQrCodes(const QImage& image)
{
    // The folder is deleted with this object, so it has to live until zbarimg has finished reading
    // the picture.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("code.png"));
    if (!image.save(path, "PNG")) {
        return {};
    }
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("--nodbus"), path});
    if (!zbar.waitForFinished(stateWaitMs()) || zbar.exitStatus() != QProcess::NormalExit) {
        return {};
    }
    QString text = QString::fromUtf8(zbar.readAllStandardOutput());
    // Only the final line break is removed, so several codes stay separated by the remaining ones.
    if (text.endsWith(QLatin1Char('\n'))) {
        text.chop(1);
    }
    return {zbar.exitCode(), text};
}
