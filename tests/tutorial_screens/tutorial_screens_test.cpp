/*
 * Drives the tutorial invitation, the centre and the tutorial pages inside a real window with a
 * root navigator, over a scratch database. The page-opening calls are coroutines: a test starts
 * one, keeps its task, settles the window, inspects what is shown, then pops the page and settles
 * again so that the task can finish. Dialogs, pages, colours and the registered database live in
 * process-wide singletons, so the fixture sets them up before a test and puts them back after it.
 * The last test also saves window grabs as PNGs.
 */
#include "boot/ui_setup.h"
#include "database/db_test_env.h"
#include "design/design_kit.h"
#include "design/modal_kit.h"
#include "design/navigator.h"
#include "design/system_colors.h"
#include "screen_render.h"
#include "tutorial/tutorial_entry.h"
#include "tutorial/tutorial_registry.h"
#include "tutorial/tutorial_store.h"
#include "utils/locator.h"

#include <quarn/value.h>

#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "root_navigator_window.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>

namespace {

// A root navigator in a window, and the tutorial store over a database of its own registered
// as "db".
class TutorialScreensTest : public ::testing::Test {
protected:
    // The locator is emptied before the database starts, and the store is reset only after the new
    // helper is registered as "db", so it begins over this test's own database. Animations are off
    // so that a grab or click does not meet a page halfway through a transition.
    void SetUp() override
    {
        DesignKit::instance()->setAnimationsEnabled(false);
        ModalKit::instance()->clearRightClick();
        Locator::reset();
        run.start();
        // The empty deleter leaves ownership with run.db. The locator's entry is therefore only
        // borrowed and has to be dropped before the helper is destroyed.
        Locator::put(std::shared_ptr<DatabaseHelper>(run.db.get(), [](DatabaseHelper*) {}), QStringLiteral("db"));
        TutorialStore::instance().resetForTesting();

        UiSetup::prepare(engine);
        // An empty string means success; otherwise the text says what went wrong and becomes the
        // failure message.
        const QString shown = showRootNavigator(engine, QSize(900, 700), window, root);
        ASSERT_TRUE(shown.isEmpty()) << shown.toStdString();
        ASSERT_TRUE(Navigator::instance()->hasStack());
    }
    void TearDown() override
    {
        // Closes stacked dialogs one by one until none is left. Dialogs and pages go first, then a
        // settle, so that coroutines waiting on them can run on while the window and root item
        // still exist.
        while (ModalKit::instance()->closeTop()) {
        }
        Navigator::instance()->popUntilFirst();
        settle();
        root.reset();
        window.reset();
        // These settings outlive the fixture, so a test that ends early through an ASSERT would
        // otherwise pass its asset base or dark colours on to the next one.
        TutorialScreens::setAssetBase({});
        SystemColors::instance()->setDark(false);
        Locator::reset();
        TutorialStore::instance().resetForTesting();
    }

    // What the last tap, key or change posted has run and a frame was drawn after it.
    void settle() { EXPECT_TRUE(runPostedAndAFrame(window.get())) << "the window never settled"; }
    // Looks only inside the topmost dialog and gives null when none is open, which is how the
    // intro test tells that no question was asked.
    QQuickItem* alertPart(const char* name) const
    {
        QObject* modal = ModalKit::instance()->topModal();
        return modal ? findItem(modal->property("contentItem").value<QQuickItem*>(), QString::fromLatin1(name)) : nullptr;
    }
    // The mouse event goes to the window, so the item's centre is mapped to scene coordinates: an
    // unscaled 100 by 40 item at (20, 10) is clicked at (70, 30). A null item ends only this
    // helper, not the calling test. The effect shows after the next settle().
    void click(QQuickItem* item)
    {
        ASSERT_TRUE(item);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
    }
    // Writes straight to the options box, past the store, to stage what an earlier run left
    // behind.
    void putFlag(const char* key)
    {
        runTask(DatabaseHelper::putAndWait(run.db->optionsBox(), QString::fromLatin1(key), quarn::Value(true)));
    }
    // Reads the database rather than the store, so it proves that the mark was written. A missing
    // key or a value that is not a bool counts as false.
    bool flag(const char* key) const
    {
        const auto stored = DatabaseHelper::read(run.db->optionsBox(), QString::fromLatin1(key));
        const bool* value = stored ? stored->as<bool>() : nullptr;
        return value && *value;
    }
    QString currentPage() const
    {
        QQuickItem* page = Navigator::instance()->currentItem();
        return page ? page->objectName() : QString();
    }

    // Members are destroyed from the bottom up: root, window, engine, then the database, so the
    // QML items go before the engine they depend on.
    DbRun run;
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> root;
};

// The invitation asks once: never once anything shows the student found the tutorials (though
// it still marks itself), and with its screen gone it leaves no mark, so the next start asks.
TEST_F(TutorialScreensTest, IntroPromptAsksOnce)
{
    enum class Before { nothing, seenOne, centreOpened, prompted };
    enum class Answer { none, go, later };
    // A row gives the state before, whether the asking screen is gone, whether the alert must
    // appear and how it is answered, then which mark and page must follow. Answer::none belongs to
    // the rows where no alert is shown.
    const struct {
        const char* name;
        Before before;
        bool contextGone;
        bool shown;
        Answer answer;
        bool promptedAfter;
        bool centreAfter;
    } rows[] = {
        {"a tutorial seen", Before::seenOne, false, false, Answer::none, true, false},
        {"centre opened, never answered", Before::centreOpened, false, false, Answer::none, true, false},
        {"already asked", Before::prompted, false, false, Answer::none, true, false},
        {"first start, 以后再说", Before::nothing, false, true, Answer::later, true, false},
        {"first start, 去看看", Before::nothing, false, true, Answer::go, true, true},
        {"first start, page already gone", Before::nothing, true, false, Answer::none, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh installation: new files, the new helper registered.
        Locator::reset();
        // The locator has already let go of the helper, and the database is stopped before its
        // folder is replaced.
        run.stop();
        run.dir = ScratchDir();
        run.start();
        Locator::put(std::shared_ptr<DatabaseHelper>(run.db.get(), [](DatabaseHelper*) {}), QStringLiteral("db"));
        TutorialStore::instance().resetForTesting();
        if (row.before == Before::seenOne) {
            runTask(TutorialStore::instance().markSeen(*TutorialRegistry::byId(QStringLiteral("focus"))));
        } else if (row.before == Before::centreOpened) {
            putFlag(TutorialStore::kCenterOpenedKey);
        } else if (row.before == Before::prompted) {
            putFlag(TutorialStore::kIntroPromptedKey);
        }

        auto gone = std::make_unique<QObject>();
        // A QPointer becomes null when its object is destroyed, so resetting `gone` hands the
        // prompt the context of a screen that has closed.
        QPointer<QObject> context = row.contextGone ? QPointer<QObject>(gone.get())
                                                    : QPointer<QObject>(Navigator::instance()->stackView());
        if (row.contextGone) {
            gone.reset();
        }
        // The task is kept so that isReady() can tell a finished prompt from one still waiting for
        // an answer or for the centre to close.
        QCoro::Task<> task = promptTutorialIntroOnce(context);
        settle();
        ASSERT_EQ(alertPart("kitAlert") != nullptr, row.shown);
        if (row.shown) {
            EXPECT_EQ(alertPart("alertTitle")->property("text").toString(), QStringLiteral("先花两分钟看下教程？"));
            EXPECT_EQ(alertPart("alertMessage")->property("text").toString(),
                      QStringLiteral("Miravet 里有几处设置与手势，配好之后会顺手很多：图文教程在「设置 → 使用教程」，也可以随时从那里重看。"));
            // Marked before the answer: a program closed with the question open does not ask again.
            EXPECT_TRUE(flag(TutorialStore::kIntroPromptedKey));
            QQuickItem* action = alertPart(row.answer == Answer::go ? "alertAction0" : "alertAction1");
            ASSERT_TRUE(action);
            click(action);
            settle();
        }
        if (row.centreAfter) {
            EXPECT_EQ(currentPage(), QStringLiteral("tutorialCenterPage"));
            EXPECT_TRUE(flag(TutorialStore::kCenterOpenedKey));
            EXPECT_FALSE(task.isReady()) << "waits until the centre is closed";
            Navigator::instance()->pop();
            settle();
        } else {
            // Depth 1 is the root page alone: nothing was opened.
            EXPECT_EQ(Navigator::instance()->depth(), 1);
        }
        EXPECT_TRUE(task.isReady());
        EXPECT_EQ(flag(TutorialStore::kIntroPromptedKey), row.promptedAfter);

        // The database is not renewed here, so the second call asks only because the first left no
        // mark.
        if (row.contextGone) {
            // The next start, with its screen there, asks.
            QCoro::Task<> later = promptTutorialIntroOnce(QPointer<QObject>(Navigator::instance()->stackView()));
            settle();
            EXPECT_TRUE(alertPart("kitAlert"));
            click(alertPart("alertAction1"));
            settle();
            EXPECT_TRUE(later.isReady());
            EXPECT_TRUE(flag(TutorialStore::kIntroPromptedKey));
        }
    }
}

// An id outside the registry opens nothing; the centre is noted as opened when it opens.
TEST_F(TutorialScreensTest, EntriesOpenTheirPages)
{
    // "sync" is not a registered id, though "sync-webdav" below is; the call must finish at once
    // without adding a page.
    QCoro::Task<> none = openTutorial(QPointer<QObject>(root.get()), QStringLiteral("sync"));
    settle();
    EXPECT_TRUE(none.isReady());
    EXPECT_EQ(Navigator::instance()->depth(), 1);

    EXPECT_FALSE(flag(TutorialStore::kCenterOpenedKey));
    QCoro::Task<> centre = openTutorialCenter(QPointer<QObject>(root.get()));
    settle();
    EXPECT_TRUE(flag(TutorialStore::kCenterOpenedKey));
    EXPECT_EQ(currentPage(), QStringLiteral("tutorialCenterPage"));
    // Opened on top of the centre, so the depth goes 1, 2, 3. The first pop finishes only the
    // tutorial's task, and the centre's stays pending until the second.
    QCoro::Task<> page = openTutorial(QPointer<QObject>(root.get()), QStringLiteral("sync-webdav"));
    settle();
    ASSERT_EQ(currentPage(), QStringLiteral("tutorialPage"));
    EXPECT_EQ(Navigator::instance()->currentItem()->property("tutorialId").toString(), QStringLiteral("sync-webdav"));
    Navigator::instance()->pop();
    settle();
    EXPECT_TRUE(page.isReady());
    EXPECT_FALSE(centre.isReady());
    Navigator::instance()->pop();
    settle();
    EXPECT_TRUE(centre.isReady());
}

// A landscape picture with a few shapes, so a render shows where it is scaled and clipped.
void writePicture(const QString& path)
{
    // QImage::save does not create folders, so the parent has to exist first.
    QDir().mkpath(QFileInfo(path).path());
    QImage image(1200, 800, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, 800);
    sky.setColorAt(0, QColor(0x7E, 0xC8, 0xF0));
    sky.setColorAt(1, QColor(0xFF, 0xD9, 0xE6));
    p.fillRect(image.rect(), sky);
    p.setBrush(QColor(0xFF, 0x69, 0x9A));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(900, 220), 110, 110);
    p.setBrush(QColor(0x3A, 0x8F, 0x5C));
    p.drawRect(0, 560, 1200, 240);
    // Painting has to end before the image is saved.
    p.end();
    image.save(path);
}

// The centre with nothing and with some seen, and one step of each kind, light and dark, as
// PNGs for review under <build>/screens/tutorial/.
TEST_F(TutorialScreensTest, RendersInLightAndDark)
{
    const QString pictures = QDir(screenshotDir()).filePath(QStringLiteral("tutorial/src"));
    QDir().mkpath(QDir(screenshotDir()).filePath(QStringLiteral("tutorial")));
    // The path below the source folder repeats the picture's asset path, so that changing the base
    // alone leads to this file.
    writePicture(pictures + QStringLiteral("/assets/tutorial/tasks/types.png"));

    struct Shot {
        const char* name;
        const char* tutorial;  // null: the centre
        int step;
        QStringList seen;
        bool pictures;
    };
    // The shot with nothing seen comes first because one database serves the whole loop and later
    // shots mark tutorials as seen.
    const Shot shots[] = {
        {"centre-nothing-seen", nullptr, 0, {}, false},
        {"centre-some-seen", nullptr, 0, {QStringLiteral("setup"), QStringLiteral("tasks"), QStringLiteral("focus")}, false},
        {"step-text", "setup", 0, {}, false},
        {"step-tips", "tasks", 1, {}, false},
        {"step-image", "tasks", 2, {}, true},
        {"step-image-missing", "setup", 1, {}, false},
        {"step-compare", "data", 4, {}, false},
        {"step-action", "tasks", 4, {}, false},
    };
    for (const Shot& shot : shots) {
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(std::string(shot.name) + (dark ? " dark" : " light"));
            TutorialStore::instance().resetForTesting();
            SystemColors::instance()->setDark(dark);
            // The trailing slash makes the URL name a folder; when a relative path is resolved
            // against a URL without it, the last segment is replaced.
            TutorialScreens::setAssetBase(shot.pictures ? QUrl::fromLocalFile(pictures + QLatin1Char('/')) : QUrl());
            for (const QString& id : shot.seen) {
                runTask(TutorialStore::instance().markSeen(*TutorialRegistry::byId(id)));
            }
            // Filled by one of two branches, and kept until the page is popped so that its end can
            // be checked.
            std::optional<QCoro::Task<>> open;
            if (shot.tutorial) {
                const Tutorial& tutorial = *TutorialRegistry::byId(QString::fromLatin1(shot.tutorial));
                // openTutorial takes only an id, so the wanted step reaches the page through the
                // progress saved beforehand.
                runTask(TutorialStore::instance().saveProgress(tutorial, shot.step));
                open.emplace(openTutorial(QPointer<QObject>(root.get()), tutorial.id));
            } else {
                open.emplace(openTutorialCenter(QPointer<QObject>(root.get())));
            }
            settle();
            const QImage image = window->grabWindow();
            ASSERT_FALSE(image.isNull());
            // Samples every fifth pixel both ways and stops at 30 distinct colours. A blank page
            // gives one colour and fails the minimum of 20.
            std::set<QRgb> colours;
            for (int y = 0; y < image.height() && colours.size() < 30; y += 5) {
                for (int x = 0; x < image.width() && colours.size() < 30; x += 5) {
                    colours.insert(image.pixel(x, y));
                }
            }
            EXPECT_GE(colours.size(), 20u) << "looks empty";
            const QString png = QDir(screenshotDir())
                                    .filePath(QStringLiteral("tutorial/%1-%2.png")
                                                  .arg(QString::fromLatin1(shot.name), dark ? "dark" : "light"));
            EXPECT_TRUE(image.save(png)) << png.toStdString();
            // The colour count cannot tell a loaded picture from its fallback, so the image item
            // itself is asked.
            if (shot.pictures) {
                QQuickItem* picture = findItem(Navigator::instance()->currentItem(), QStringLiteral("tutorialImage"));
                ASSERT_TRUE(picture);
                EXPECT_FALSE(picture->property("missing").toBool());
            }
            // Back to the root page before the next shot, so that pages do not pile up and this
            // one's task ends.
            Navigator::instance()->popUntilFirst();
            settle();
            EXPECT_TRUE(open->isReady());
        }
    }
}

}  // namespace
