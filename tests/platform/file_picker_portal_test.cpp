// The desktop's own file picker: where the desktop offers the XDG portal's file chooser (here a
// stand-in on a private session bus, fake_file_chooser), every place that picks files picks
// there: attachments, the settings page's import and the AI helper's pictures, each with its
// title, its number of files and its types. While the desktop's picker is open the window shows
// a sheet that keeps the keys, and Escape there closes the desktop's picker too. A chosen file
// that is gone is named. Without the portal on the bus the kit's sheet picks instead.
//
// The cases run in a second process of this program, whose session bus is the private one.

#include "../common/test_time_scale.h"
#include "common/test_support.h"
#include "design/desktop_attachment_picker.h"
#include "design/keyboard_navigation.h"
#include "design/modal_kit.h"
#include "page/ai/ai_image_picker.h"
#include "page/option/data_file_picker.h"
#include "platform/portal_file_chooser.h"
#include "private_bus.h"
#include "quick/root_navigator_window.h"

#include "boot/ui_setup.h"
#include "design/design_kit.h"
#include "utils/locator.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>

namespace {

constexpr const char* kPortalFilesVariable = "MIRAVET_PORTAL_FILES";

// Runs `childCase` of this program in a second process with the bus as its session bus; its
// output on failure.
QString runChild(const PrivateBus& bus, const QString& childCase, const QString& files)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    env.insert(QString::fromLatin1(kPortalFilesVariable), files);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=FilePickerPortalChild.") + childCase});
    if (!child.waitForFinished(stateWaitMs())) {
        child.kill();
        child.waitForFinished();
        return QStringLiteral("did not finish: ") + QString::fromUtf8(child.readAll());
    }
    const QString out = QString::fromUtf8(child.readAll());
    return child.exitCode() == 0 && out.contains(QStringLiteral("[  PASSED  ] 1 test")) ? QString() : out;
}

QList<QJsonObject> logLines(const QString& path)
{
    QList<QJsonObject> lines;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.isEmpty()) {
                lines.append(QJsonDocument::fromJson(line).object());
            }
        }
    }
    return lines;
}

}  // namespace

TEST(FilePickerPortal, EveryPickerPicksInTheDesktopsPortalWhereItIsOffered)
{
    ScratchDir files;
    for (const char* name : {"讲义.pdf", "backup.json", "photo.png"}) {
        QFile file(files.file(QString::fromUtf8(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{}");
    }
    // A name in Latin-1 from an old archive: not valid UTF-8.
    const QByteArray latin = QFile::encodeName(files.path()) + "/caf\xe9.txt";
    const int fd = ::open(latin.constData(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const QString latinAddress = QStringLiteral("file://") + QString::fromLatin1(latin.toPercentEncoding("/"));
    const QString answers = files.file(QStringLiteral("answers.txt"));
    {
        QFile file(answers);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write((files.file(QStringLiteral("讲义.pdf")) + u'\t' + files.file(QStringLiteral("不在了.pdf")) + u'\t' +
                    latinAddress + u'\n' +
                    files.file(QStringLiteral("backup.json")) + u'\n' + files.file(QStringLiteral("photo.png")) +
                    QStringLiteral("\ncancel\nhold\n"))
                       .toUtf8());
    }
    const QString log = files.file(QStringLiteral("portal.log"));
    PrivateBus bus;
    QString error;
    ASSERT_TRUE(bus.start(&error)) << error.toStdString();
    QProcess portal;
    ASSERT_TRUE(bus.startService(portal, QStringLiteral(MIRAVET_FAKE_FILE_CHOOSER),
                                 {QStringLiteral("--log"), log, QStringLiteral("--answers"), answers},
                                 QStringLiteral("org.freedesktop.portal.Desktop"), &error))
        << error.toStdString();

    const QString failed = runChild(bus, QStringLiteral("DISABLED_PicksInThePortal"), files.path());
    EXPECT_TRUE(failed.isEmpty()) << failed.toStdString();

    QStringList calls;
    for (const QJsonObject& line : logLines(log)) {
        QStringList filters;
        for (const QJsonValue& f : line.value(QStringLiteral("filters")).toArray()) {
            filters << f.toString();
        }
        calls << line.value(QStringLiteral("method")).toString() + u' ' + line.value(QStringLiteral("title")).toString() +
                     (line.value(QStringLiteral("multiple")).toBool() ? QStringLiteral(" several") : QString()) +
                     (filters.isEmpty() ? QString() : u' ' + filters.join(u'|'));
        if (line.value(QStringLiteral("method")) == QLatin1String("OpenFile")) {
            // The window has no name the portal knows on the offscreen platform.
            EXPECT_EQ(line.value(QStringLiteral("parent")).toString(), QString());
            EXPECT_TRUE(line.value(QStringLiteral("modal")).toBool());
        }
    }
    EXPECT_EQ(calls, (QStringList{
                         QStringLiteral("OpenFile 添加附件 several"),
                         QStringLiteral("OpenFile 选择文件 JSON 文件: *.json *.JSON"),
                         QStringLiteral("OpenFile 选择图片 several 图片: *.png *.PNG *.jpg *.JPG *.jpeg *.JPEG *.gif *.GIF "
                                        "*.webp *.WEBP *.bmp *.BMP *.heic *.HEIC"),
                         QStringLiteral("OpenFile 添加附件 several"),
                         QStringLiteral("OpenFile 添加附件 several"),
                         QStringLiteral("Close "),
                     }));
    portal.terminate();
    portal.waitForFinished(stateWaitMs());

    // Without the portal on the bus the kit's sheet picks.
    const QString onSheet = runChild(bus, QStringLiteral("DISABLED_PicksOnTheSheetWithoutThePortal"), files.path());
    EXPECT_TRUE(onSheet.isEmpty()) << onSheet.toStdString();
}

namespace {

class FilePickerPortalChild : public ::testing::Test {
protected:
    void SetUp() override
    {
        DesignKit::instance()->setAnimationsEnabled(false);
        UiSetup::prepare(engine);
        const QString shown = showRootNavigator(engine, QSize(700, 600), window, root);
        ASSERT_TRUE(shown.isEmpty()) << shown.toStdString();
        files = QDir(qEnvironmentVariable(kPortalFilesVariable));
    }
    void TearDown() override
    {
        while (ModalKit::instance()->closeTop()) {
        }
        EXPECT_TRUE(runPostedAndAFrame(window.get()));
        root.reset();
        window.reset();
    }
    // The sheet shown while the desktop's picker is open.
    QObject* portalSheet() const
    {
        QObject* modal = ModalKit::instance()->topModal();
        return modal && modal->objectName() == QLatin1String("portalFilePicker") ? modal : nullptr;
    }
    // Runs the task to its end (at most ten seconds) and gives its result.
    template <class T>
    std::optional<T> finished(QCoro::Task<T> task)
    {
        auto out = std::make_shared<std::optional<T>>();
        chains.push_back(std::make_shared<QCoro::Task<void>>(task.then([out](T value) { *out = std::move(value); })));
        const bool came = waitForState([&] { return out->has_value(); });
        Q_UNUSED(came);
        return *out;
    }

    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> root;
    QDir files;
    std::vector<std::shared_ptr<QCoro::Task<void>>> chains;
};

}  // namespace

TEST_F(FilePickerPortalChild, DISABLED_PicksInThePortal)
{
    ASSERT_TRUE(*finished(PortalFileChooserCall::offered()));

    // Attachments: the desktop's picker answers three files, one gone meanwhile and one whose name
    // is not UTF-8.
    auto attaching = DesktopAttachmentPicker::instance().pickFiles();
    ASSERT_TRUE(waitForState([this] { return portalSheet() != nullptr; }));
    const std::optional<PickedFiles> attached = finished(std::move(attaching));
    ASSERT_TRUE(attached);
    ASSERT_EQ(attached->files.size(), 1);
    EXPECT_EQ(attached->files[0].path, files.filePath(QStringLiteral("讲义.pdf")));
    EXPECT_EQ(attached->notTaken,
              (QList<FileNotTaken>{{QStringLiteral("不在了.pdf"), QStringLiteral("文件已经不在了")},
                                   {QFile::decodeName("caf\xe9.txt"), QStringLiteral("文件名里有无法识别的字符，请先给它改个名字")}}));

    // The settings page's import: one JSON file, read.
    auto importing = DesktopDataFilePicker::instance().pickFile({QStringLiteral("json")}, true);
    const std::optional<std::optional<PickedDataFile>> imported = finished(std::move(importing));
    ASSERT_TRUE(imported && *imported);
    EXPECT_EQ((*imported)->path, files.filePath(QStringLiteral("backup.json")));
    EXPECT_EQ((*imported)->bytes, QByteArray("{}"));

    // The AI helper's pictures.
    auto picturing = DesktopAiImagePicker::instance().pickImages();
    const std::optional<PickedImages> pictures = finished(std::move(picturing));
    ASSERT_TRUE(pictures);
    EXPECT_EQ(pictures->paths, QStringList{files.filePath(QStringLiteral("photo.png"))});

    // Cancelled in the desktop's picker: nothing, and the sheet is gone.
    auto cancelled = DesktopAttachmentPicker::instance().pickFiles();
    const std::optional<PickedFiles> none = finished(std::move(cancelled));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->files.isEmpty() && none->notTaken.isEmpty());
    EXPECT_EQ(portalSheet(), nullptr);

    // While the desktop's picker is open the window's keys stay in the sheet, and Escape closes
    // both.
    auto held = DesktopAttachmentPicker::instance().pickFiles();
    // Open and at rest: its controls are the window's Tab stops from then on.
    ASSERT_TRUE(waitForState([this] { return portalSheet() != nullptr && portalSheet()->property("opened").toBool(); }));
    ASSERT_TRUE(runPostedAndAFrame(window.get()));
    QStringList stops;
    for (QQuickItem* stop : KeyboardNavigation::instance()->tabStops(window.get())) {
        // A control is known by its own name or by that of the nearest named item around it.
        QQuickItem* named = stop;
        while (named && named->objectName().isEmpty()) {
            named = named->parentItem();
        }
        stops << (named ? named->objectName() : QString());
    }
    EXPECT_EQ(stops, QStringList{QStringLiteral("portalCancel")});
    QTest::keyClick(window.get(), Qt::Key_Escape);
    const std::optional<PickedFiles> escaped = finished(std::move(held));
    ASSERT_TRUE(escaped);
    EXPECT_TRUE(escaped->files.isEmpty());
    EXPECT_EQ(portalSheet(), nullptr);
    // The request's Close reaches the portal before this process ends.
    EXPECT_TRUE(waitForState([this] {
        for (const QJsonObject& line : logLines(files.filePath(QStringLiteral("portal.log")))) {
            if (line.value(QStringLiteral("method")) == QLatin1String("Close")) {
                return true;
            }
        }
        return false;
    })) << "the portal never logged the request's Close";
}

TEST_F(FilePickerPortalChild, DISABLED_PicksOnTheSheetWithoutThePortal)
{
    EXPECT_FALSE(*finished(PortalFileChooserCall::offered()));
    auto picking = DesktopAttachmentPicker::instance().pickFiles();
    ASSERT_TRUE(waitForState([] {
        QObject* modal = ModalKit::instance()->topModal();
        return modal && modal->objectName() == QLatin1String("filePicker");
    }));
    ModalKit::instance()->closeTop();
    const std::optional<PickedFiles> none = finished(std::move(picking));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->files.isEmpty());
}
