// Every picture a tutorial step names ships with the program, and is a picture of our own
// screens: the screen tests render them (mostly from the demo account) under <build>/screens,
// and tools/tutorial-pictures.sh turns those renders into the committed tutorial pictures
// (app/assets/tutorial/) through the writing case below.

#include "design/qml_module.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

#include "screen_render.h"

namespace {

// The pictures named anywhere in the built-in tutorials, in order of first mention.
QStringList tutorialPictureNames()
{
    QFile file(QStringLiteral(":/tutorial/tutorials.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QStringList names;
    static const QRegularExpression path(QStringLiteral("\"(assets/tutorial/[^\"]+)\""));
    auto it = path.globalMatch(QString::fromUtf8(file.readAll()));
    while (it.hasNext()) {
        const QString name = it.next().captured(1);
        if (!names.contains(name)) {
            names.append(name);
        }
    }
    return names;
}

// Which render of the screen tests (below <build>/screens) shows what each step talks about.
struct TutorialPictureSource {
    const char* picture;
    const char* render;
    int top = 0;  // where the part of a tall render that the step talks about begins
};
const TutorialPictureSource kTutorialPictureSources[] = {
    // The AI settings page, where the key from the provider's site goes.
    {"assets/tutorial/setup/deepseek-home.png", "ai/settings-not-ready-light.png"},
    {"assets/tutorial/setup/deepseek-apikey.png", "ai/settings-hand-chosen-light.png"},
    {"assets/tutorial/setup/deepseek-pay.png", "ai/settings-ready-light.png"},
    {"assets/tutorial/setup/alarm-reliability.png", "option/option_page_signed_in_full.png", 440},
    {"assets/tutorial/setup/settings-async-refresh.png", "option/option_page_signed_in.png"},
    {"assets/tutorial/setup/settings-data.png", "option/option_page_signed_in_full.png", 920},
    {"assets/tutorial/basics/swipe-done.png", "task_page/tab0_light.png"},
    {"assets/tutorial/basics/swipe-delete.png", "task_page/tab1_light.png"},
    {"assets/tutorial/basics/swipe-restore.png", "task_page/tab3_light.png"},
    {"assets/tutorial/basics/flip-card.png", "calendar_page/upcoming_light.png"},
    {"assets/tutorial/basics/icon-list.png", "calendar_page/schedule_light.png"},
    {"assets/tutorial/basics/icon-schedule.png", "calendar_page/calendar_light.png"},
    {"assets/tutorial/basics/fold-handle.png", "calendar_page/calendar_light.png"},
    {"assets/tutorial/basics/fold-chevron.png", "calendar_page/folded_light.png"},
    {"assets/tutorial/tasks/types.png", "task_create/full-light.png"},
    {"assets/tutorial/course/detail.png", "course_pages/course_detail.png"},
    {"assets/tutorial/focus/home.png", "focus/tab-total-light.png"},
    {"assets/tutorial/focus/pick-task.png", "focus/picker-light.png"},
    {"assets/tutorial/focus/name-project.png", "focus/free-label-light.png"},
    {"assets/tutorial/focus/working.png", "focus/page-working-light.png"},
    {"assets/tutorial/focus/paused-effect.png", "focus/page-resting-light.png"},
    {"assets/tutorial/focus/paused-card.png", "focus/tab-suspended-light.png"},
    {"assets/tutorial/data/export.png", "option/option_page_signed_in_full.png", 920},
};

QString tutorialPictureResource(const QString& picture)
{
    return QStringLiteral(":") + QmlModule::url(picture).path();
}

}  // namespace

TEST(TutorialPictures, EveryNamedPictureShipsWithTheProgram)
{
    const QStringList names = tutorialPictureNames();
    ASSERT_GE(names.size(), 20) << "the tutorials could not be read";
    QSet<QString> sourced;
    for (const TutorialPictureSource& s : kTutorialPictureSources) {
        sourced.insert(QString::fromLatin1(s.picture));
    }
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(sourced.contains(name)) << "no screen render is chosen for it";
        const QImage image(tutorialPictureResource(name));
        EXPECT_FALSE(image.isNull()) << "not in the program's resources";
        EXPECT_GE(image.width(), 200);
    }
}

// Writes the pictures from the renders when MIRAVET_WRITE_TUTORIAL_PICTURES names the folder
// that holds "assets/" (tools/tutorial-pictures.sh sets it to app/); otherwise does nothing, so
// an ordinary test run never touches the checkout. A picture is rewritten only when its pixels
// differ from the one there.
TEST(TutorialPictures, WritesThePicturesWhenAsked)
{
    const QString target = qEnvironmentVariable("MIRAVET_WRITE_TUTORIAL_PICTURES");
    if (target.isEmpty()) {
        GTEST_SKIP() << "MIRAVET_WRITE_TUTORIAL_PICTURES is not set";
    }
    for (const TutorialPictureSource& s : kTutorialPictureSources) {
        SCOPED_TRACE(s.picture);
        QImage render(QDir(screenshotDir()).filePath(QString::fromLatin1(s.render)));
        ASSERT_FALSE(render.isNull()) << "run the screen tests first: " << s.render;
        // The part of a tall page from `top`, at most 4:3 upright, at most 720 px wide.
        const int top = std::clamp(s.top, 0, std::max(0, render.height() - 1));
        const int height = std::min(render.height() - top, render.width() * 4 / 3);
        QImage picture = render.copy(0, top, render.width(), height).convertToFormat(QImage::Format_RGB32);
        if (picture.width() > 720) {
            picture = picture.scaledToWidth(720, Qt::SmoothTransformation);
        }
        const QString path = QDir(target).filePath(QString::fromLatin1(s.picture));
        const QImage old(path);
        if (!old.isNull() && old.convertToFormat(QImage::Format_RGB32) == picture) {
            continue;
        }
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        EXPECT_TRUE(picture.save(path)) << path.toStdString();
    }
}
