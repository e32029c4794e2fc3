/*
 * Checks the design kit's modals from their pure rules up to real clicks in an 800 × 600 window. A
 * window test starts a show call, which hands back a pending task, lets the pop-up appear with
 * settle(), clicks parts found by object name and then waits for the task's answer. Sheets, panels
 * and menus are looked up through ModalKit, while full-page dialogs sit on the Navigator stack.
 * Both are process-wide singletons, so the fixture resets what one test could leave for the next.
 * Without a navigator the same calls must answer empty at once.
 */
#include "kit_test_support.h"

#include "boot/ui_setup.h"
#include "design/date_time_sheet.h"
#include "design/design_kit.h"
#include "design/desktop_share_sheet.h"
#include "design/image_code_input.h"
#include "design/image_code_portal.h"
#include "design/modal_kit.h"
#include "design/navigator.h"
#include "design/rounded_image.h"
#include "mod/task/attachment_helper.h"

#include "root_navigator_window.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QFile>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// --- pure rules ---

struct Placement {
    QPointF click;
    QSizeF window;
    int items;
    bool header;
    QPointF expected;
};

// The expected points fit a card 208 wide and 20 + 36 per item high, with 36 more for a header,
// kept 8 off the window's edges. Three items near the corner give x = 800 - 8 - 208 = 584 and y =
// 600 - 8 - 128 = 464; the header lifts that to 428.
TEST(AnchoredMenuPosition, ClampsTheCardIntoTheWindow)
{
    const Placement cases[] = {
        {{5, 5}, {800, 600}, 3, false, {8, 8}},
        {{790, 590}, {800, 600}, 3, false, {584, 464}},
        {{790, 590}, {800, 600}, 3, true, {584, 428}},
        {{300, 200}, {800, 600}, 3, false, {300, 200}},
        // A window too small for the card keeps it at the top-left margin.
        {{100, 100}, {150, 100}, 5, false, {8, 8}},
        {{400, 590}, {800, 600}, 0, true, {400, 536}},
    };
    for (const Placement& c : cases) {
        EXPECT_EQ(ModalKit::anchoredMenuPosition(c.click, c.window, c.items, c.header), c.expected)
            << c.click.x() << "," << c.click.y() << " items " << c.items;
    }
}

// The match ignores case, needs a dot and looks at the end of the path, so notes.jpg.txt, a bare
// jpg and photo.jpg/ are all refused.
TEST(IsImageFile, ByLowerCaseExtensionAtTheEnd)
{
    const std::pair<const char*, bool> cases[] = {
        {"/tmp/a.jpg", true},     {"/tmp/A.JPG", true},       {"x.jpeg", true},   {"x.png", true},
        {"x.gif", true},          {"x.webp", true},           {"x.bmp", true},    {"x.heic", true},
        {"scan.heif", true},      {"notes.jpg.txt", false},   {"jpg", false},     {"report.pdf", false},
        {"", false},              {"photo.jpg/", false},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(DesignKit::isImageFile(QString::fromUtf8(path)), expected) << path;
    }
}

// --- requests ---

QCoro::Task<QVariant> awaitRequest(ModalRequest* request)
{
    // QCoro tasks start eagerly, so the request is already being awaited when the caller gets the
    // task, and a test can then complete or delete it.
    co_return co_await *request;
}

// The first answer wins: 4 passes through the transform and arrives as 40, and the later 7 neither
// changes it nor runs the transform again. The task is ready as soon as complete() returns, with
// no event loop in between.
TEST(ModalRequest, AnswersOnceAndResumesTheAwaiter)
{
    auto* request = new ModalRequest;
    int transforms = 0;
    request->setTransform([&](const QVariant& v) {
        ++transforms;
        return QVariant(v.toInt() * 10);
    });
    auto task = awaitRequest(request);
    EXPECT_FALSE(task.isReady());
    request->complete(4);
    request->complete(7);
    ASSERT_TRUE(task.isReady());
    EXPECT_EQ(QCoro::waitFor(task), QVariant(40));
    EXPECT_EQ(transforms, 1);
    delete request;
}

// Deleting a pending request must resume its awaiter with an invalid QVariant; otherwise a caller
// would wait forever on a pop-up that is gone.
TEST(ModalRequest, GoingAwayUnansweredResumesWithNothing)
{
    auto* request = new ModalRequest;
    auto task = awaitRequest(request);
    delete request;
    ASSERT_TRUE(task.isReady());
    EXPECT_FALSE(QCoro::waitFor(task).isValid());
}

// --- modals over a real root navigator ---

class ModalWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These settings live in singletons and outlast a test. Without a remembered right click a
        // menu opens as a bottom sheet, which BottomSheetMenuDismissedResolvesWithNothing counts
        // on.
        DesignKit::instance()->setAnimationsEnabled(false);
        ModalKit::instance()->clearRightClick();
        UiSetup::prepare(engine);
        const QString shown = showRootNavigator(engine, QSize(800, 600), window, root);
        ASSERT_TRUE(shown.isEmpty()) << shown.toStdString();
        ASSERT_TRUE(Navigator::instance()->hasStack());
    }
    void TearDown() override
    {
        // The image preview test installs a handler that captures a local list by reference, and
        // that list is gone by the time TearDown runs.
        DesktopShareSheet::setHandler(nullptr);
        root.reset();
        window.reset();
    }

    QObject* topModal() const { return ModalKit::instance()->topModal(); }
    // Searches the topmost modal alone and gives null when none is open, so look a part up again
    // after a pop-up has closed or another has opened over it.
    QQuickItem* part(const char* name) const
    {
        QObject* modal = topModal();
        if (!modal) {
            return nullptr;
        }
        return findItem(modal->property("contentItem").value<QQuickItem*>(), QString::fromLatin1(name));
    }
    QQuickItem* pagePart(const char* name) const
    {
        return findItem(Navigator::instance()->currentItem(), QString::fromLatin1(name));
    }
    // Waits for the item to stop moving first, because the scene position is taken once and a
    // click at a stale point would miss. A failed ASSERT leaves just this helper, so the calling
    // test runs on to its own checks.
    void click(QQuickItem* item, Qt::MouseButton button = Qt::LeftButton)
    {
        ASSERT_TRUE(item);
        ASSERT_TRUE(waitUntilAtRest(item)) << item->objectName().toStdString() << " never came to rest";
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window.get(), button, {}, centre.toPoint());
    }
    // What the last tap, key or change posted has run and a frame was drawn after it.
    void settle() { EXPECT_TRUE(runPostedAndAFrame(window.get())) << "the window never settled"; }

    // Declared first so that it is destroyed last, after the window and the items that were
    // created with it.
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> root;
};

// The last argument marks the current choice: "week" belongs to row 1, counting from 0, so that
// row carries the check mark. Tapping the row already chosen still answers with its value.
TEST_F(ModalWindowTest, SheetAnswersWithTheChosenValue)
{
    auto task = showBriselSheet({{QStringLiteral("每天"), {}, {}, QStringLiteral("day")},
                                 {QStringLiteral("每周"), QStringLiteral("同一星期几"), {}, QStringLiteral("week")}},
                                QStringLiteral("重复"), QStringLiteral("week"));
    settle();
    ASSERT_TRUE(topModal());
    EXPECT_FALSE(task.isReady());
    ASSERT_TRUE(part("sheetRow1"));
    EXPECT_TRUE(findItem(part("sheetRow1"), QStringLiteral("checkMark"))->isVisible());
    click(part("sheetRow1"));
    EXPECT_EQ(QCoro::waitFor(task), QVariant(QStringLiteral("week")));
}

TEST_F(ModalWindowTest, SheetClosesWithThePageUnderIt)
{
    QQmlComponent pageComponent(&engine);
    pageComponent.setData("import QtQuick\nRectangle { color: \"pink\" }", QUrl(QStringLiteral("qrc:/design_kit_test/Page.qml")));
    ASSERT_TRUE(Navigator::instance()->push(QVariant::fromValue<QObject*>(&pageComponent)));
    ASSERT_EQ(Navigator::instance()->depth(), 2);
    auto task = showBriselSheet({{QStringLiteral("一"), {}, {}, 1}}, QStringLiteral("选择"));
    settle();
    ASSERT_TRUE(topModal());
    // Popping the page takes the sheet above it along, and the pending call resumes with an
    // invalid value instead of an answer.
    Navigator::instance()->popUntilFirst();
    EXPECT_FALSE(QCoro::waitFor(task).isValid());
    EXPECT_EQ(ModalKit::instance()->openCount(), 0);
}

TEST_F(ModalWindowTest, PanelRunsItsActionsAndResolvesWhenClosed)
{
    int copied = 0;
    int confirmed = 0;
    BriselPanelOptions options;
    options.secondaryActions = {{QStringLiteral("复制"), [&] { ++copied; }}};
    options.primaryLabel = QStringLiteral("好");
    // The primary action closes the panel itself through closeTop(), which resolves the task,
    // while the secondary pill leaves the panel open.
    options.onPrimary = [&] {
        ++confirmed;
        ModalKit::instance()->closeTop();
    };
    auto task = showBriselPanel(QStringLiteral("网络检查"),
                                {ModalKit::panelNote(QStringLiteral("说明")),
                                 ModalKit::infoRow(QStringLiteral("教务网"), QStringLiteral("不可达"), false)},
                                options);
    settle();
    click(part("panelPill0"));
    EXPECT_EQ(copied, 1);
    EXPECT_FALSE(task.isReady());
    click(part("panelPrimary"));
    QCoro::waitFor(task);
    EXPECT_EQ(confirmed, 1);
}

// Awaits the menu and notes when the call resumed. (QStringLiteral may not appear inside a
// coroutine body with this compiler.)
QCoro::Task<QVariant> menuThenLog(QList<BriselMenuItem> items, QStringList* log)
{
    // The parameters live in the coroutine frame: items is a copy that survives the suspension,
    // but log stays a plain pointer, so the list it points to must outlive the task.
    const QVariant item = co_await showBriselMenu(items);
    *log << QString::fromLatin1("resolved");
    co_return item;
}

TEST_F(ModalWindowTest, AnchoredMenuResolvesWithTheItemAfterItsAction)
{
    QStringList log;
    ModalKit::instance()->rememberRightClick(790, 590);
    const QList<BriselMenuItem> items{
        {QStringLiteral("重命名"), QStringLiteral("pencil"), false, [&] { log << QStringLiteral("rename"); }},
        {QStringLiteral("删除"), QStringLiteral("trash"), true,
         [&] { log << QStringLiteral("delete, open %1").arg(ModalKit::instance()->openCount()); }}};
    auto task = menuThenLog(items, &log);
    settle();
    QQuickItem* card = part("menuCard");
    ASSERT_TRUE(card);
    // Two items make the card 20 + 2 × 36 = 92 high, so clamping at the corner gives y = 600 - 8 -
    // 92 = 500 and x = 584.
    EXPECT_EQ(card->mapToScene(QPointF(0, 0)), QPointF(584, 500));
    EXPECT_TRUE(log.isEmpty()) << "the call waits for the choice";
    click(part("menuRow1"));
    const QVariant item = QCoro::waitFor(task);
    // The order matters: the menu is already closed when the action runs, so openCount() is 0
    // there, and the awaiting call resumes after the action.
    EXPECT_EQ(log, (QStringList{"delete, open 0", "resolved"}));
    ASSERT_TRUE(item.canConvert<BriselMenuItem>());
    EXPECT_EQ(item.value<BriselMenuItem>().label, QStringLiteral("删除"));
}

TEST_F(ModalWindowTest, BottomSheetMenuDismissedResolvesWithNothing)
{
    bool ran = false;
    auto task = showBriselMenu({{QStringLiteral("分享"), QStringLiteral("share"), false, [&] { ran = true; }}},
                               QStringLiteral("附件"));
    settle();
    ASSERT_TRUE(part("menuCancel"));
    click(part("menuCancel"));
    EXPECT_FALSE(QCoro::waitFor(task).isValid());
    EXPECT_FALSE(ran);
}

QCoro::Task<QByteArray> freshCaptcha(int* fetched)
{
    // Counting before drawing puts the number into the picture: the first refresh shows Q9Z1, so
    // its bytes differ from the picture before it.
    ++*fetched;
    co_return KitTestSupport::captchaPng(QStringLiteral("Q9Z%1").arg(*fetched));
}

QCoro::Task<QByteArray> failingCaptcha()
{
    throw std::runtime_error("教务网验证码接口返回异常");
    // The unreachable co_return is what makes this function a coroutine, so the exception is
    // stored in the task and surfaces where it is awaited, not in the call.
    co_return QByteArray();
}

TEST_F(ModalWindowTest, CaptchaRefreshesAndAnswersTheTypedCode)
{
    int fetched = 0;
    auto task = ImageCodePortal::show(KitTestSupport::captchaPng(), [&] { return freshCaptcha(&fetched); });
    settle();
    auto* picture = qobject_cast<RoundedImage*>(part("captchaPicture"));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->status(), RoundedImage::Ready);
    const QByteArray first = picture->data();
    // Typed before the refresh to show that a new picture keeps the text. The answer is the text
    // as typed, with lower case kept.
    part("codeField")->setProperty("text", QStringLiteral("7k3p"));
    click(part("captchaImage"));
    settle();
    EXPECT_EQ(fetched, 1);
    EXPECT_NE(picture->data(), first);
    EXPECT_EQ(part("codeField")->property("text").toString(), QStringLiteral("7k3p"));
    click(part("captchaConfirm"));
    EXPECT_EQ(QCoro::waitFor(task), std::optional<QString>(QStringLiteral("7k3p")));
}

TEST_F(ModalWindowTest, FailingRefreshKeepsTheOldImage)
{
    const QByteArray image = KitTestSupport::captchaPng();
    auto task = ImageCodePortal::show(image, [] { return failingCaptcha(); });
    settle();
    click(part("captchaImage"));
    settle();
    // The error thrown by the refresher must not end the dialog: the old bytes stay and the code
    // can still be confirmed.
    EXPECT_EQ(part("captchaPicture")->property("data").toByteArray(), image);
    click(part("captchaConfirm"));
    // Confirming an untouched field answers an empty string, which is distinct from the nullopt
    // given when nothing could be shown.
    EXPECT_EQ(QCoro::waitFor(task), std::optional<QString>(QString()));
}

TEST_F(ModalWindowTest, ImagePreviewShowsTheFileAndResolvesWhenClosed)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("黑板.jpg"));
    ASSERT_TRUE(KitTestSupport::writePhoto(path, 600, 400));
    QStringList shared;
    DesktopShareSheet::setHandler([&](const QStringList& paths, const QString& subject, const QString&) { shared << paths << subject; });

    auto task = showImagePreview(QStringLiteral("黑板.jpg"), path);
    settle();
    QQuickItem* page = Navigator::instance()->currentItem();
    ASSERT_TRUE(page);
    EXPECT_TRUE(Navigator::isFullscreenDialog(page));
    EXPECT_EQ(pagePart("previewTitle")->property("text").toString(), QStringLiteral("黑板.jpg"));
    // The picture may appear later than the frame settle() waits for, so this polls until the
    // viewer shows.
    ASSERT_TRUE(waitForState([&] { return !page->property("failed").toBool() && pagePart("previewViewer")->isVisible(); }));
    click(pagePart("previewShare"));
    EXPECT_EQ(shared, (QStringList{path, QStringLiteral("黑板.jpg")}));
    EXPECT_FALSE(task.isReady());
    click(pagePart("previewClose"));
    QCoro::waitFor(task);
    EXPECT_EQ(Navigator::instance()->depth(), 1);
}

TEST_F(ModalWindowTest, ImagePreviewOfAnUnreadableFileShowsTheWarning)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("broken.png"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    auto task = showImagePreview(QStringLiteral("broken.png"), path);
    settle();
    ASSERT_TRUE(waitForState([&] { return pagePart("previewFailure") && pagePart("previewFailure")->isVisible(); }));
    EXPECT_FALSE(pagePart("previewViewer")->isVisible());
    // Leaving through the navigator instead of the close button has to resolve the call as well.
    Navigator::instance()->pop();
    QCoro::waitFor(task);
}

// A plain TEST without the fixture, so it sets up no window or navigator. The tasks must be ready
// without any event loop; a call that waited for a pop-up here would never finish.
TEST(ModalWithoutNavigator, EveryCallAnswersNothingAtOnce)
{
    ASSERT_FALSE(Navigator::instance()->hasStack());
    // The text sits in a singleton, so finding it unchanged afterwards shows that the portal did
    // not touch the input.
    ImageCodeInput::instance()->setText(QStringLiteral("typed before"));
    auto captcha = ImageCodePortal::show(KitTestSupport::captchaPng(), ImageCodePortal::Refresher());
    ASSERT_TRUE(captcha.isReady());
    EXPECT_EQ(QCoro::waitFor(captcha), std::nullopt);
    EXPECT_EQ(ImageCodeInput::instance()->text(), QStringLiteral("typed before")) << "nothing was shown";

    auto sheet = showBriselSheet({{QStringLiteral("一"), {}, {}, 1}}, QStringLiteral("选择"));
    ASSERT_TRUE(sheet.isReady());
    EXPECT_FALSE(QCoro::waitFor(sheet).isValid());
    auto menu = showBriselMenu({{QStringLiteral("删除"), {}, true, {}}});
    ASSERT_TRUE(menu.isReady());
    auto preview = showImagePreview(QStringLiteral("a.png"), QStringLiteral("/nowhere/a.png"));
    ASSERT_TRUE(preview.isReady());
    EXPECT_EQ(ModalKit::instance()->openCount(), 0);
}

// --- thumbnails ---

TEST(AttachmentThumbnail, DecodesSmallAndFallsBack)
{
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("photo.JPG"));
    ASSERT_TRUE(KitTestSupport::writePhoto(photo, 1200, 800));
    const QString broken = dir.filePath(QStringLiteral("broken.png"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("garbage");
    file.close();

    QQmlEngine engine;
    UiSetup::prepare(engine);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Miravet\nAttachmentThumbnail {}",
                      QUrl(QStringLiteral("qrc:/design_kit_test/Thumb.qml")));
    struct Case {
        QString path;
        bool shown;
        bool decoded;
    };
    const Case cases[] = {{photo, true, true}, {broken, true, false}, {dir.filePath("report.pdf"), false, false}};
    for (const Case& c : cases) {
        // The path is set before creation completes. The checks follow with no event loop in
        // between, so decoding has to be finished by then.
        std::unique_ptr<QObject> thumb(component.createWithInitialProperties({{"path", c.path}}));
        ASSERT_TRUE(thumb) << component.errorString().toStdString();
        auto* item = qobject_cast<QQuickItem*>(thumb.get());
        EXPECT_EQ(item->isVisible(), c.shown) << c.path.toStdString();
        EXPECT_EQ(item->implicitWidth(), c.shown ? 36 : 0);
        EXPECT_EQ(thumb->property("decoded").toBool(), c.decoded);
        auto* image = thumb->findChild<RoundedImage*>(QStringLiteral("thumbnailImage"));
        ASSERT_TRUE(image);
        if (c.decoded) {
            // 108 wide at the photo's 1200:800 ratio gives 108 × 800 / 1200 = 72 high.
            EXPECT_EQ(image->decodedSize(), QSize(108, 72)) << "decoded at 108 px wide, not full size";
        }
        auto* placeholder = thumb->findChild<QQuickItem*>(QStringLiteral("thumbnailPlaceholder"));
        EXPECT_EQ(placeholder->isVisible(), c.shown && !c.decoded);
    }
}

}  // namespace

// The date-time sheet's answer: "确定" untouched gives the caller's value back to the second; a
// tapped day takes the wheels' time with zero seconds; without wheels the time of day stays.
TEST_F(ModalWindowTest, DateTimeSheetAnswers)
{
    // The 27 seconds tell the cases apart: a time of day that is kept whole still reads 09:41:27,
    // while one built from the wheels ends in :00.
    const QDateTime initial(QDate(2025, 3, 4), QTime(9, 41, 27));
    struct Case {
        const char* name;
        bool withTime;
        bool tapTenth;
        int hour; // -1 leaves the wheel
        QDateTime expected;
    };
    const Case cases[] = {
        {"confirmed at once", true, false, -1, initial},
        {"the 10th", true, true, -1, QDateTime(QDate(2025, 3, 10), QTime(9, 41))},
        {"the 10th, then hour 18", true, true, 18, QDateTime(QDate(2025, 3, 10), QTime(18, 41))},
        {"without wheels", false, true, -1, QDateTime(QDate(2025, 3, 10), QTime(9, 41, 27))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto task = showDateTimeSheet(initial, c.withTime);
        settle();
        ASSERT_TRUE(topModal());
        EXPECT_EQ(part("hourWheel")->isVisible(), c.withTime);
        if (c.tapTenth) {
            // The grid lays its cells out on the first polish: a Monday stands right of column 0.
            QQuickItem* tenth = part("day_2025_3_10");
            ASSERT_TRUE(tenth);
            ASSERT_TRUE(waitForState([tenth] { return tenth->x() > 0; }));
            click(tenth);
        }
        if (c.hour >= 0) {
            part("hourWheel")->setProperty("currentIndex", c.hour);
        }
        click(part("sheetConfirm"));
        const std::optional<QDateTime> answer = QCoro::waitFor(task);
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, c.expected);
        // Lets the closed sheet finish before the next case opens its own, since part() looks at
        // the topmost modal.
        settle();
    }
}

TEST_F(ModalWindowTest, DateTimeSheetCancelGivesNothing)
{
    auto task = showDateTimeSheet(QDateTime(QDate(2025, 3, 4), QTime(9, 41)));
    settle();
    click(part("sheetCancel"));
    // Cancel gives nullopt, not the initial value, so callers can tell it from an untouched
    // confirmation.
    EXPECT_FALSE(QCoro::waitFor(task));
}

// The attachment picker opens the kit's file picker and reads its answer: chosen files with their
// names and sizes; a folder among them is named as not taken; cancelling gives nothing.
TEST_F(ModalWindowTest, AttachmentPickerReadsTheSheetsAnswer)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString notes = dir.filePath(QStringLiteral("笔记 1.txt"));
    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("hello");
    file.close();

    auto picking = AttachmentPicker::instance().pickFiles();
    settle();
    QObject* dialog = topModal();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->objectName(), QStringLiteral("filePicker"));
    auto* request = dialog->property("request").value<ModalRequest*>();
    ASSERT_TRUE(request);
    // The file and its folder go in together: the first must come back as picked, the second with
    // a reason in notTaken.
    request->complete(QVariantList{notes, dir.path()});
    const PickedFiles picked = QCoro::waitFor(picking);
    ASSERT_EQ(picked.files.size(), 1);
    EXPECT_EQ(picked.files[0].name, QStringLiteral("笔记 1.txt"));
    EXPECT_EQ(picked.files[0].path, QFileInfo(notes).absoluteFilePath());
    EXPECT_EQ(picked.files[0].size, 5);
    ASSERT_EQ(picked.notTaken.size(), 1);
    EXPECT_EQ(picked.notTaken[0].reason, QStringLiteral("这是一个文件夹，不是文件"));

    auto cancelled = AttachmentPicker::instance().pickFiles();
    settle();
    ASSERT_TRUE(topModal());
    // Dismissing answers nothing, which the picker turns into two empty lists.
    QMetaObject::invokeMethod(topModal(), "dismiss");
    const PickedFiles none = QCoro::waitFor(cancelled);
    EXPECT_TRUE(none.files.isEmpty() && none.notTaken.isEmpty());
}
