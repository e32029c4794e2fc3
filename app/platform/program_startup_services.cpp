/*
 * Carries out the start-up steps against the engine: claiming the single instance, opening the
 * store, and loading either the root app or a page that explains why the store cannot be used. The
 * two screens fail differently: showStoreUnavailable() quits with code 1, while startUi() throws
 * to its caller. Steps that need the QML engine, root item or window check for null and are
 * skipped without it.
 */
#include "platform/program_startup_services.h"

#include "database/quarn_x.h"
#include "engine/engine.h"
#include "platform/boot_report.h"
#include "platform/deep_link_client.h"
#include "platform/navigator.h"
#include "platform/ui_setup.h"

#include <QFont>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <stdexcept>

QCoro::Task<InstanceRole> ProgramStartupServices::claimSingleInstance(const QStringList& arguments)
{
    co_return co_await DeepLinkClient::claim(m_engine.channels(), arguments);
}

void ProgramStartupServices::installErrorHandler()
{
    // Every failure of a view goes to the console as the toolkit prints it.
    if (QQmlEngine* qml = m_engine.qmlEngine()) {
        qml->setOutputWarningsToStandardError(true);
    }
}

QCoro::Task<void> ProgramStartupServices::startBoxStore()
{
    co_await QuarnX::initForApp();
}

void ProgramStartupServices::showStoreUnavailable(const QString& reason)
{
    if (!m_engine.setRootContent(UiSetup::moduleUrl(QStringLiteral("page/StoreUnavailablePage.qml")))) {
        quit(1);
        return;
    }
    // The reason can be set only now, because the root item exists once the content has loaded;
    // the page has to take it as a property change.
    if (QQuickItem* root = m_engine.rootItem()) {
        root->setProperty("reason", reason);
    }
    if (QQuickWindow* window = m_engine.window()) {
        window->setTitle(QStringLiteral("Miravet"));
        window->resize(440, 200);
    }
}

void ProgramStartupServices::startUi()
{
    // Chinese first (Chinese and English are supported); dates and times read in Chinese, with
    // 24-hour times.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    if (QQmlEngine* qml = m_engine.qmlEngine()) {
        qml->setUiLanguage(QStringLiteral("zh"));
    }
    QFont font = QGuiApplication::font();
    // This replaces the whole family list rather than adding to it; Qt takes the first family that
    // is installed.
    font.setFamilies({QStringLiteral("HarmonyOS Sans SC"), QStringLiteral("HarmonyOS Sans"),
                      QStringLiteral("Microsoft YaHei Light"), QStringLiteral("Microsoft YaHei"),
                      QStringLiteral("Microsoft YaHei UI"), QStringLiteral("Segoe UI")});
    font.setWeight(QFont::Normal);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    QGuiApplication::setFont(font);

    // The watch is set up before the root content, so it is already in place while the app loads.
    BootReport::watch(m_engine);
    if (!m_engine.setRootContent(UiSetup::rootUrl())) {
        throw std::runtime_error("the root app could not be created");
    }
}

bool ProgramStartupServices::navigatorCanGoBack()
{
    // A depth of 1 is the bottom page alone, so going back needs at least 2.
    return Navigator::instance()->depth() > 1;
}
