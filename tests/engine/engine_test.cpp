/*
 * Runs small app libraries through the engine and checks the order of its start. Creating an
 * engine loads the library, a view controller then takes the engine and makes it run, and the
 * app's entry point follows from the event loop, which leaves the host time to register plug-ins.
 * What the test app saw is read from properties on the engine, so the tests spin the loop until
 * those appear.
 */
#include "engine/engine.h"
#include "engine/process_stats.h"
#include "engine/view_controller.h"

#include "common/test_time_scale.h"
#include "quick/posted_work.h"

#include <QCoreApplication>
#include <QQuickView>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

EngineSettings settingsFor(const char* library, QList<QByteArray> args = {})
{
    EngineSettings settings;
    settings.appLibraryPath = QString::fromUtf8(library);
    settings.arguments = std::move(args);
    return settings;
}

}  // namespace

TEST(Engine, CreationFailsWithoutTheLibraryOrItsEntryPoint)
{
    QString error;
    EXPECT_EQ(Engine::create(settingsFor("/nonexistent/app"), &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
    // Cleared so that the second check cannot pass on the first failure's text.
    error.clear();
    EXPECT_EQ(Engine::create(settingsFor(MIRAVET_NO_ENTRY_APP), &error), nullptr);
    EXPECT_TRUE(error.contains(QStringLiteral("miravet_app_main"))) << error.toStdString();
    EXPECT_EQ(ViewController::create(100, 100, nullptr), nullptr);
}

// An engine that was created but not yet given to a view controller does not run, and hands out
// null instead of a registrar.
TEST(Engine, RegistrarNeedsARunningEngine)
{
    auto engine = Engine::create(settingsFor(MIRAVET_TEST_APP));
    ASSERT_NE(engine, nullptr);
    EXPECT_FALSE(engine->isRunning());
    EXPECT_EQ(engine->registrarForPlugin(QStringLiteral("share")), nullptr);
}

// The app starts from the event loop, after the host registered the plug-ins, with the
// arguments as given (blanks kept, the program name never among them).
TEST(Engine, EntryPointRunsAfterPluginRegistrationWithTheArguments)
{
    auto controller = ViewController::create(200, 100, Engine::create(settingsFor(MIRAVET_TEST_APP, {"--lan", "a b", ""})));
    ASSERT_NE(controller, nullptr);
    Engine* engine = controller->engine();
    EXPECT_EQ(Engine::current(), engine);
    ASSERT_NE(engine->registrarForPlugin(QStringLiteral("deep_links")), nullptr);
    EXPECT_EQ(engine->registrarForPlugin(QStringLiteral("deep_links"))->window(), controller->view());
    EXPECT_FALSE(engine->property("receivedArgs").isValid()) << "the entry point ran before the loop";

    ASSERT_TRUE(QTest::qWaitFor([engine] { return engine->property("receivedArgs").isValid(); }, stateWaitMs()));
    EXPECT_EQ(engine->property("receivedArgs").toStringList(),
              (QStringList{QStringLiteral("--lan"), QStringLiteral("a b"), QString()}));
    EXPECT_EQ(engine->property("pluginsAtStart").toStringList(), QStringList{QStringLiteral("deep_links")});
}

TEST(Engine, AFailingEntryPointIsReported)
{
    auto controller = ViewController::create(200, 100, Engine::create(settingsFor(MIRAVET_TEST_APP, {"--fail"})));
    ASSERT_NE(controller, nullptr);
    // The spy is connected before the loop runs; the entry point starts from the loop, so its
    // signal cannot be missed.
    QSignalSpy failed(controller->engine(), &Engine::entryPointFailed);
    ASSERT_TRUE(failed.wait(stateWaitMs()));
    EXPECT_EQ(failed.first().first().toInt(), 3);
}

// The window is shown only once the root content exists, and the first frame after that is
// reported with the time since the process started.
TEST(Engine, NextFrameCallbackWaitsForRootContent)
{
    QTemporaryDir dir;
    const QString qml = dir.filePath(QStringLiteral("Root.qml"));
    {
        // The inner scope closes the file, so the QML is on disk before the engine loads it.
        QFile file(qml);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("import QtQuick\nRectangle { color: \"red\" }\n");
    }
    auto controller = ViewController::create(200, 100, Engine::create(settingsFor(MIRAVET_TEST_APP)));
    ASSERT_NE(controller, nullptr);
    Engine* engine = controller->engine();
    int shown = 0;
    engine->setNextFrameCallback([&] {
        ++shown;
        // Showing the window is left to this callback, so a window still hidden further down
        // confirms that no frame was announced early.
        controller->view()->show();
    });
    // The entry point has run and what it posted too: a frame asked for by then would have come
    // through the callback.
    ASSERT_TRUE(QTest::qWaitFor([engine] { return engine->property("receivedArgs").isValid(); }, stateWaitMs()));
    ASSERT_TRUE(runPostedWork(stateWaitMs()));
    EXPECT_EQ(shown, 0);
    EXPECT_FALSE(controller->view()->isVisible());

    QSignalSpy firstFrame(engine, &Engine::firstFrame);
    // A load that fails returns false and must not use up the callback: the good load after it
    // still triggers it, and shown ends at 1.
    EXPECT_FALSE(engine->setRootContent(QUrl::fromLocalFile(dir.filePath(QStringLiteral("Missing.qml")))));
    ASSERT_TRUE(engine->setRootContent(QUrl::fromLocalFile(qml)));
    ASSERT_TRUE(firstFrame.wait(stateWaitMs()));
    EXPECT_EQ(shown, 1);
    EXPECT_GT(firstFrame.first().first().toLongLong(), 0);
    EXPECT_GT(ProcessStats::residentMemoryBytes(), 1024 * 1024);
}
