/*
 * Exercises the emergency page alone in a CampusScreen, then the ways into it and its sibling
 * pages through the root navigator and through deep links. Items are found by objectName, taps are
 * triggered by invoking the item's tapped member, and results are read from QML properties, the
 * navigator's stack or the list of launched links. In each test OptionTestEnv is set up before any
 * QML is loaded and torn down at the end.
 */
#include "common/qt_print.h"

#include "campus_screen.h"
#include "option_test_env.h"
#include "root_navigator_window.h"

#include "boot/ui_setup.h"
#include "design/navigator.h"
#include "design/qml_module.h"
#include "design/system_colors.h"
#include "http/mock_spider.h"
#include "mod/campus/campus_emergency_page.h"
#include "page/ecard/ecard_pay_page.h"
#include "platform/deep_link_router.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Walks the tree depth first, parents before children, so index 0 of the result is the first match
// in child order. A hidden match is left out but its children are still visited, and a null root
// gives an empty list.
QList<QQuickItem*> itemsNamed(QQuickItem* root, const QString& name)
{
    QList<QQuickItem*> found;
    if (!root) {
        return found;
    }
    if (root->objectName() == name && root->isVisible()) {
        found << root;
    }
    for (QQuickItem* child : root->childItems()) {
        found << itemsNamed(child, name);
    }
    return found;
}

QStringList titles(QQuickItem* root, const QString& tileName)
{
    QStringList out;
    for (QQuickItem* tile : itemsNamed(root, tileName)) {
        // This is the QML property called name, the text of the tile, and not the objectName it
        // was found by.
        out << tile->property("name").toString();
    }
    return out;
}

class CampusEmergencyScreenTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        screen.close();
        // SystemColors is shared by the whole process, so a test that stopped in its dark pass
        // would otherwise hand dark colours to the next test.
        SystemColors::instance()->setDark(false);
    }
    CampusScreen screen;
};

} // namespace

TEST_F(CampusEmergencyScreenTest, FullFilteredAndFailed)
{
    OptionTestEnv env;
    env.setUp();
    for (const bool dark : {false, true}) {
        SystemColors::instance()->setDark(dark);
        const QString suffix = dark ? QStringLiteral("_dark") : QStringLiteral("_light");
        // load() returns an empty string on success, so comparing with QString() prints the QML
        // errors when it fails.
        ASSERT_EQ(screen.load(QStringLiteral("page/campus/CampusEmergencyScreen.qml"), {}, QSize(420, 1400)), QString());
        QObject* book = screen.state();
        ASSERT_TRUE(book);
        EXPECT_FALSE(book->property("failed").toBool());
        ASSERT_TRUE(screen.settle());
        const QStringList quick = titles(screen.root(), QStringLiteral("quickEntry"));
        EXPECT_TRUE(quick.contains(QStringLiteral("报警电话")));
        EXPECT_FALSE(titles(screen.root(), QStringLiteral("departmentEntry")).isEmpty());
        EXPECT_TRUE(screen.find(QStringLiteral("quickSection"))->isVisible());
        EXPECT_FALSE(screen.grab(QStringLiteral("emergency_full") + suffix).isNull());

        // A tap dials.
        env.clearLaunched();
        QQuickItem* first = itemsNamed(screen.root(), QStringLiteral("quickEntry")).value(0);
        ASSERT_TRUE(first);
        QMetaObject::invokeMethod(first, "tapped");
        EXPECT_EQ(env.launched(), QStringList{QStringLiteral("tel:110")});

        // Typing filters; a miss leaves only the search field.
        QQuickItem* search = screen.find(QStringLiteral("emergencySearch"));
        // The text is set on the item directly, without key events. settle() then lets the lists
        // rebuild before the titles are read.
        search->setProperty("text", QStringLiteral("校医院"));
        ASSERT_TRUE(screen.settle());
        EXPECT_EQ(titles(screen.root(), QStringLiteral("quickEntry")), QStringList{QStringLiteral("校医院急诊")});
        EXPECT_TRUE(titles(screen.root(), QStringLiteral("departmentEntry")).contains(QStringLiteral("校医院")));
        EXPECT_FALSE(screen.grab(QStringLiteral("emergency_filtered") + suffix).isNull());
        search->setProperty("text", QStringLiteral("没有这个单位"));
        ASSERT_TRUE(screen.settle());
        EXPECT_FALSE(screen.find(QStringLiteral("quickSection"))->isVisible());
        EXPECT_FALSE(screen.find(QStringLiteral("departmentSection"))->isVisible());
        EXPECT_FALSE(screen.find(QStringLiteral("emergencyFailure"))->isVisible());

        // An unreadable file: the failure text under the search field.
        CampusEmergencyPage::setDefaultAssetReader([]() -> QByteArray { throw std::runtime_error("gone"); });
        const QString loadError =
            screen.load(QStringLiteral("page/campus/CampusEmergencyScreen.qml"), {}, QSize(420, 700));
        // The default is restored before the result is asserted: a failing ASSERT leaves the
        // function at once, and the throwing reader would stay in place for later tests.
        CampusEmergencyPage::setDefaultAssetReader({});
        ASSERT_EQ(loadError, QString());
        EXPECT_TRUE(screen.find(QStringLiteral("emergencyFailure"))->isVisible());
        EXPECT_FALSE(screen.find(QStringLiteral("quickSection"))->isVisible());
        EXPECT_FALSE(screen.find(QStringLiteral("departmentSection"))->isVisible());
        EXPECT_FALSE(screen.grab(QStringLiteral("emergency_failed") + suffix).isNull());
    }
    env.tearDown();
}

TEST_F(CampusEmergencyScreenTest, TheSettingsRowsOpenTheThreePages)
{
    OptionTestEnv env;
    env.setUp();
    // The token is stored before any page opens; the pay page reached below is expected to come up
    // with a code of 16 characters.
    env.setSecureValue(ECardPayPage::tokenKey, MockSpider::demoUsername());
    QQmlEngine engine;
    UiSetup::prepare(engine);
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> root;
    ASSERT_EQ(showRootNavigator(engine, QSize(480, 900), window, root), QString());
    ASSERT_TRUE(Navigator::instance()->push(QVariant(QmlModule::url(QStringLiteral("page/option/OptionPage.qml")))));

    struct Row {
        const char* row;
        const char* page;
    };
    for (const Row& row : {Row{"payCodeRow", "ecardPayPage"}, Row{"aboutRow", "creditsPage"},
                           Row{"campusEmergencyRow", "campusEmergencyPage"}}) {
        SCOPED_TRACE(row.row);
        // The row is looked up in the current page, so each turn relies on the pop at the end of
        // the previous one having brought the settings page back.
        QQuickItem* option = findItem(Navigator::instance()->currentItem(), QString::fromLatin1(row.row));
        ASSERT_TRUE(option);
        QMetaObject::invokeMethod(option, "tapped");
        // Nothing is pumped between the tap and this read, so the row has to push its page
        // synchronously.
        QQuickItem* page = Navigator::instance()->currentItem();
        ASSERT_TRUE(page);
        EXPECT_EQ(page->objectName(), QString::fromLatin1(row.page));
        if (QString::fromLatin1(row.page) == QLatin1String("creditsPage")) {
            EXPECT_FALSE(page->property("version").toString().isEmpty());
        }
        if (QString::fromLatin1(row.page) == QLatin1String("ecardPayPage")) {
            QObject* state = page->property("state_").value<QObject*>();
            // The page may still be loading when it opens, so the code is read only once loading
            // has turned false.
            ASSERT_TRUE(pumpUntil([&] { return !state->property("loading").toBool(); }));
            EXPECT_EQ(state->property("code").toString().size(), 16);
        }
        EXPECT_TRUE(Navigator::instance()->pop());
        ASSERT_TRUE(runPostedAndAFrame(window.get()));
    }
    // The items go before their window and both go before the environment is torn down. The engine
    // is declared earlier and so outlives them.
    root.reset();
    window.reset();
    env.tearDown();
}

TEST_F(CampusEmergencyScreenTest, ALinkBeforeTheNavigatorExistsOpensThePageOnceItDoes)
{
    OptionTestEnv env;
    env.setUp();
    env.setSecureValue(ECardPayPage::tokenKey, MockSpider::demoUsername());
    // This is the precondition of the test: with a stack already present, the link would not have
    // to wait for one.
    ASSERT_FALSE(Navigator::instance()->hasStack());
    EXPECT_EQ(DeepLinkRouter::handle(QStringLiteral("velkaro://ecardpaypage")), DeepLinkRouter::Outcome::ecardPayPage);

    QQmlEngine engine;
    UiSetup::prepare(engine);
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> root;
    ASSERT_EQ(showRootNavigator(engine, QSize(480, 900), window, root), QString());
    // The page arrives some time after the navigator is shown. Until then the current item may be
    // null or the root page, so both are ruled out.
    ASSERT_TRUE(pumpUntil([] {
        QQuickItem* top = Navigator::instance()->currentItem();
        return top && top->objectName() == QLatin1String("ecardPayPage");
    }));
    // The depth counts the root page and the pay page. After the second link it has to stay at 2,
    // where a plain push would give 3.
    EXPECT_EQ(Navigator::instance()->depth(), 2);
    // A second link replaces the page on top.
    DeepLinkRouter::handle(QStringLiteral("velkaro://ecardpaypage"));
    ASSERT_TRUE(runPostedAndAFrame(window.get()));
    EXPECT_EQ(Navigator::instance()->depth(), 2);
    root.reset();
    window.reset();
    env.tearDown();
}
