// The program's own file picker, the kit's sheet over a real root navigator, on real folders: it
// opens in the home folder, then in the folder of the last pick; the mouse opens folders and
// marks files. Every entry of a folder is listed as it is, what cannot be picked is said with why
// (a table: long names, a folder that may not be read, a name that is not UTF-8, a link that
// loops, one to nothing, a pipe), a folder that cannot be read says so, a file marked and then
// removed is reported when the pick ends, 5,000 files are all there for the keys, a double click
// on a folder marks nothing in the folder it opened, and the path line names the folder shown.

#include "boot/ui_setup.h"
#include "common/test_support.h"
#include "design/design_kit.h"
#include "design/desktop_attachment_picker.h"
#include "design/file_picker.h"
#include "design/modal_kit.h"
#include "design/modal_request.h"
#include "platform/qt_translations.h"
#include "utils/locator.h"

#include "root_navigator_window.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QStyleHints>
#include <QTest>

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

// Every text shown by an item in the window, the pop-ups' included.
void collectTexts(QQuickItem* item, QStringList& out)
{
    if (!item || !item->isVisible()) {
        return;
    }
    const QVariant text = item->property("text");
    if (text.isValid() && !text.toString().isEmpty()) {
        out.append(text.toString());
    }
    for (QQuickItem* child : item->childItems()) {
        collectTexts(child, out);
    }
}

// The file system as an ordinary user sees it, for the cases about what may not be read: run as
// root (as CI runs) the file system's checks would let everything through.
class AsOrdinaryUser {
public:
    AsOrdinaryUser()
    {
        if (::geteuid() == 0) {
            ::setfsgid(65534);
            ::setfsuid(65534);
            m_switched = true;
        }
    }
    ~AsOrdinaryUser()
    {
        if (m_switched) {
            ::setfsuid(0);
            ::setfsgid(0);
        }
    }

private:
    bool m_switched = false;
};

// The task's result, or none when it has not come within the screen tests' wait for a state (a
// pick that never ends fails the case instead of holding the run up).
template <class T>
std::optional<T> within(QCoro::Task<T> task)
{
    auto out = std::make_shared<std::optional<T>>();
    // Kept until the end of the run: an unfinished chain must outlive this call.
    static std::vector<std::shared_ptr<QCoro::Task<void>>> chains;
    chains.push_back(std::make_shared<QCoro::Task<void>>(task.then([out](T value) { *out = std::move(value); })));
    const bool came = waitForState([&] { return out->has_value(); });
    Q_UNUSED(came);
    return *out;
}

// A pick's outcome; one naming "<unfinished>" when the pick did not end.
FilePickOutcome outcomeOf(QCoro::Task<FilePickOutcome> task)
{
    return within(std::move(task)).value_or(FilePickOutcome{{QStringLiteral("<unfinished>")}, {}});
}
PickedFiles pickedBy(QCoro::Task<PickedFiles> task)
{
    return within(std::move(task)).value_or(PickedFiles{{PickedFile{QStringLiteral("<unfinished>"), {}, 0}}, {}});
}

// One entry as the sheet lists it.
struct Listed {
    QString name;
    bool isDir = false;
    bool usable = false;
    QString note;
};

class FilePickerSheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedHome = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
        // The ordinary user the unreadable cases run as reads these folders as one reads another
        // user's shared folder.
        ::chmod(QFile::encodeName(home.path()).constData(), 0755);
        Locator::reset();
        DesignKit::instance()->setAnimationsEnabled(false);
        UiSetup::prepare(engine);
        const QString shown = showRootNavigator(engine, QSize(900, 700), window, root);
        ASSERT_TRUE(shown.isEmpty()) << shown.toStdString();
    }
    void TearDown() override
    {
        while (ModalKit::instance()->closeTop()) {
        }
        settle();
        root.reset();
        window.reset();
        Locator::reset();
        qputenv("HOME", m_savedHome);
    }

    QObject* sheet() const
    {
        QObject* modal = ModalKit::instance()->topModal();
        return modal && modal->objectName() == QLatin1String("filePicker") ? modal : nullptr;
    }
    QQuickItem* shown(const QString& name) const
    {
        QQuickItem* item = findItem(window->contentItem(), name);
        return item && item->isVisible() ? item : nullptr;
    }
    QPoint centreOf(const QString& name)
    {
        // A row below the list's end is made first: scrolled into view.
        if (name.startsWith(QLatin1String("pickerRow_"))) {
            const QList<Listed> rows = listed();
            for (int i = 0; i < rows.size(); ++i) {
                if (QStringLiteral("pickerRow_") + rows[i].name == name) {
                    QMetaObject::invokeMethod(shown(QStringLiteral("pickerList")), "positionViewAtIndex", Q_ARG(int, i),
                                              Q_ARG(int, 4 /* ListView.Contain */));
                    settle();
                }
            }
        }
        QQuickItem* item = nullptr;
        EXPECT_TRUE(waitForState([&] { return (item = shown(name)) != nullptr; })) << name.toStdString();
        const std::optional<QPoint> centre = item ? restingCentre(item) : std::nullopt;
        EXPECT_TRUE(!item || centre) << name.toStdString() << " never came to rest";
        return centre.value_or(QPoint());
    }
    void click(const QString& name)
    {
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centreOf(name));
        settle();
    }
    void press(Qt::Key key)
    {
        QTest::keyClick(window.get(), key);
        settle();
    }
    QAbstractItemModel* listing() const
    {
        QQuickItem* list = shown(QStringLiteral("pickerList"));
        return list ? list->property("model").value<QAbstractItemModel*>() : nullptr;
    }
    QString folderShown() const
    {
        QQuickItem* line = shown(QStringLiteral("pickerFolder"));
        return line ? line->property("text").toString() : QString();
    }
    QList<Listed> listed() const
    {
        QList<Listed> out;
        QAbstractItemModel* model = listing();
        if (!model) {
            return out;
        }
        const QHash<int, QByteArray> roles = model->roleNames();
        auto role = [&](const char* name) { return roles.key(name); };
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex at = model->index(row, 0);
            out.append(Listed{at.data(role("fileName")).toString(), at.data(role("fileIsDir")).toBool(),
                              at.data(role("usable")).toBool(), at.data(role("note")).toString()});
        }
        return out;
    }
    QString file(const QString& relative, const QByteArray& content = "notes")
    {
        const QString path = home.path() + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
        return path;
    }
    // Starts a pick of the kit's sheet; the sheet is open when this returns.
    QCoro::Task<FilePickOutcome> startPick(FilePickRequest request = {QStringLiteral("添加附件"), true, {}, {}})
    {
        QCoro::Task<FilePickOutcome> picking = SheetFilePicker::instance().pick(std::move(request));
        EXPECT_TRUE(waitForState([this] { return sheet() != nullptr; }));
        settle();
        return picking;
    }

    ScratchDir home;
    QQmlEngine engine;
    // What the last tap, key or change posted has run and a frame was drawn after it.
    void settle() { EXPECT_TRUE(runPostedAndAFrame(window.get())) << "the window never settled"; }
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> root;

private:
    QByteArray m_savedHome;
};

TEST_F(FilePickerSheetTest, OpensAtHomeThenWhereTheLastFilesWereAndPicksWithTheMouse)
{
    // Qt's own texts (the desktop's dialogs Qt draws) speak Chinese through the distribution's
    // translations.
    EXPECT_EQ(QtTranslations::installChinese(), (QStringList{QStringLiteral("qtbase_zh_CN"), QStringLiteral("qtdeclarative_zh_CN")}));
    DesktopAttachmentPicker picker;
    const QString notes = file(QStringLiteral("课程/第三周/笔记.txt"));
    const QString slides = file(QStringLiteral("课程/第三周/讲义.pdf"));
    file(QStringLiteral("课程/第三周/作业.docx"));

    QCoro::Task<PickedFiles> first = picker.pickFiles();
    ASSERT_TRUE(waitForState([this] { return sheet() != nullptr; }));
    EXPECT_EQ(QDir(folderShown()), QDir(home.path()));
    QStringList texts;
    ASSERT_TRUE(waitForState([&] {
        texts.clear();
        collectTexts(window->contentItem(), texts);
        return texts.contains(QStringLiteral("课程"));
    })) << texts.join(QLatin1Char('|')).toStdString();
    for (const QString& text : {QStringLiteral("添加附件"), QStringLiteral("上一级"), QStringLiteral("取消"), QStringLiteral("打开")}) {
        EXPECT_TRUE(texts.contains(text)) << text.toStdString() << " in " << texts.join(QLatin1Char('|')).toStdString();
    }

    // The student opens the course's folder, marks the slides, then the notes, and opens both.
    click(QStringLiteral("pickerRow_课程"));
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    click(QStringLiteral("pickerRow_第三周"));
    EXPECT_EQ(folderShown(), home.path() + QStringLiteral("/课程/第三周")) << "the path line names the folder shown";
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    click(QStringLiteral("pickerRow_讲义.pdf"));
    click(QStringLiteral("pickerRow_作业.docx"));
    click(QStringLiteral("pickerRow_作业.docx"));  // and changes their mind
    click(QStringLiteral("pickerRow_笔记.txt"));
    click(QStringLiteral("pickerOpen"));
    const PickedFiles picked = pickedBy(std::move(first));
    ASSERT_EQ(picked.files.size(), 2);
    EXPECT_EQ(picked.files[0].path, QFileInfo(slides).absoluteFilePath());
    EXPECT_EQ(picked.files[1].name, QStringLiteral("笔记.txt"));
    EXPECT_EQ(picked.files[1].path, QFileInfo(notes).absoluteFilePath());
    EXPECT_TRUE(picked.notTaken.isEmpty());

    // The next pick opens there; a cancelled one changes nothing.
    QCoro::Task<PickedFiles> second = picker.pickFiles();
    ASSERT_TRUE(waitForState([this] { return sheet() != nullptr; }));
    EXPECT_EQ(QDir(folderShown()), QDir(home.path() + QStringLiteral("/课程/第三周")));
    click(QStringLiteral("pickerCancel"));
    const PickedFiles none = pickedBy(std::move(second));
    EXPECT_TRUE(none.files.isEmpty() && none.notTaken.isEmpty());
    EXPECT_EQ(QDir(FilePicker::startFolder()), QDir(home.path() + QStringLiteral("/课程/第三周")));

    // A folder that is gone leaves the home folder.
    QDir(home.path() + QStringLiteral("/课程")).removeRecursively();
    EXPECT_EQ(FilePicker::startFolder(), QDir::homePath());
}

// Every kind of entry of a real folder, as the sheet lists it: whether a click may take it and,
// when not, why.
TEST_F(FilePickerSheetTest, ListsEveryEntryAsItIsAndSaysWhyOneCannotBeTaken)
{
    const QString folder = home.path() + QStringLiteral("/资料");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray raw = QFile::encodeName(folder);
    auto at = [&](const QByteArray& name) { return raw + '/' + name; };

    const QString longName = QString(249, u'长') .left(80) + QString(10, u'a') + QStringLiteral(".pdf");  // 254 bytes
    ASSERT_EQ(QFile::encodeName(longName).size(), 254);
    file(QStringLiteral("资料/") + longName);
    file(QStringLiteral("资料/普通.txt"));
    file(QStringLiteral("资料/.隐藏"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/锁着的文件夹")));
    ::chmod(at("锁着的文件夹").constData(), 0);
    const auto unlock = qScopeGuard([&] {
        ::chmod(at("锁着的文件夹").constData(), 0700);
        ::chmod(at("不让读.txt").constData(), 0600);
    });
    file(QStringLiteral("资料/不让读.txt"));
    ::chmod(at("不让读.txt").constData(), 0);
    // A name that is not valid UTF-8 (Latin-1 from an old archive).
    const int fd = ::open(at("caf\xe9.txt").constData(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ASSERT_EQ(::symlink("绕圈", at("绕圈").constData()), 0);
    ASSERT_EQ(::symlink("甲", at("乙").constData()), 0);
    ASSERT_EQ(::symlink("乙", at("甲").constData()), 0);
    ASSERT_EQ(::symlink("不存在的文件", at("断了的链接").constData()), 0);
    ASSERT_EQ(::symlink("..", at("上一层的链接").constData()), 0);
    ASSERT_EQ(::mkfifo(at("管道").constData(), 0600), 0);

    const QString lossy = QFile::decodeName("caf\xe9.txt");
    const struct {
        QString name;
        bool isDir;
        bool usable;
        QString note;
    } expected[] = {
        {QStringLiteral("上一层的链接"), true, true, {}},
        {QStringLiteral("锁着的文件夹"), true, false, QStringLiteral("没有权限打开这个文件夹")},
        {lossy, false, false, QStringLiteral("文件名里有无法识别的字符，请先给它改个名字")},
        {QStringLiteral("不让读.txt"), false, false, QStringLiteral("没有读取这个文件的权限")},
        {QStringLiteral("断了的链接"), false, false, QStringLiteral("这个链接指向的文件已经不在了")},
        {QStringLiteral("管道"), false, false, QStringLiteral("这不是一个普通文件")},
        {QStringLiteral("甲"), false, false, QStringLiteral("这个链接绕回了自己，打不开")},
        {QStringLiteral("普通.txt"), false, true, {}},
        {QStringLiteral("绕圈"), false, false, QStringLiteral("这个链接绕回了自己，打不开")},
        {QStringLiteral("乙"), false, false, QStringLiteral("这个链接绕回了自己，打不开")},
        {longName, false, true, {}},
    };

    FilePicker::rememberFolderOf({folder + QStringLiteral("/普通.txt")});
    const AsOrdinaryUser ordinary;
    auto picking = startPick();
    ASSERT_EQ(folderShown(), folder);
    const QList<Listed> rows = listed();
    EXPECT_EQ(rows.size(), int(std::size(expected))) << "everything but the hidden entry";
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name.toStdString());
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const Listed& r) { return r.name == e.name; });
        ASSERT_NE(row, rows.end()) << "listed";
        EXPECT_EQ(row->isDir, e.isDir);
        EXPECT_EQ(row->usable, e.usable);
        EXPECT_EQ(row->note, e.note);
    }
    EXPECT_TRUE(rows.first().isDir && rows.at(1).isDir) << "folders first";

    // The long name is picked like any other; the locked folder does not open.
    click(QStringLiteral("pickerRow_锁着的文件夹"));
    EXPECT_EQ(folderShown(), folder);
    click(QStringLiteral("pickerRow_") + lossy);
    click(QStringLiteral("pickerRow_") + longName);
    click(QStringLiteral("pickerOpen"));
    const FilePickOutcome outcome = outcomeOf(std::move(picking));
    EXPECT_EQ(outcome.paths, QStringList{folder + u'/' + longName});
    EXPECT_TRUE(outcome.notTaken.isEmpty());
}

// A folder that may not be read, or that is gone, says so instead of looking empty; an empty one
// says it is empty, and one with only hidden entries or other types says nothing there can be
// picked.
TEST_F(FilePickerSheetTest, AFolderThatShowsNothingSaysWhy)
{
    const QString locked = home.path() + QStringLiteral("/锁着");
    const QString empty = home.path() + QStringLiteral("/空的");
    const QString hidden = home.path() + QStringLiteral("/只有隐藏的");
    ASSERT_TRUE(QDir().mkpath(locked) && QDir().mkpath(empty) && QDir().mkpath(hidden));
    file(QStringLiteral("锁着/里面.txt"));
    ::chmod(QFile::encodeName(locked).constData(), 0);
    const auto unlock = qScopeGuard([&] { ::chmod(QFile::encodeName(locked).constData(), 0700); });
    file(QStringLiteral("只有隐藏的/.config"));
    file(QStringLiteral("只有隐藏的/相片.png"));
    const struct {
        QString folder;
        QString says;
    } cases[] = {
        {locked, QStringLiteral("没有权限打开这个文件夹")},
        {home.path() + QStringLiteral("/不在了"), QStringLiteral("这个文件夹已经不在了")},
        {empty, QStringLiteral("这个文件夹是空的")},
        {hidden, QStringLiteral("这个文件夹里没有能选的文件")},
    };
    const AsOrdinaryUser ordinary;
    auto picking = startPick({QStringLiteral("选择文件"), false, QStringLiteral("JSON 文件"), {QStringLiteral("json")}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        // As the student reaches it: opened from the folder above.
        QMetaObject::invokeMethod(listing(), "open", Q_ARG(QString, c.folder));
        settle();
        EXPECT_EQ(folderShown(), c.folder) << "the path line names the folder shown";
        QQuickItem* says = shown(QStringLiteral("pickerEmpty"));
        ASSERT_TRUE(says);
        EXPECT_EQ(says->property("text").toString(), c.says);
    }
    click(QStringLiteral("pickerCancel"));
    EXPECT_TRUE(outcomeOf(std::move(picking)).isEmpty());
}

// Two files marked, one of them removed (or moved away) before "打开": the pick brings the other
// and names the one that is gone; when every marked file is gone the pick says so, not nothing.
TEST_F(FilePickerSheetTest, AFileRemovedAfterMarkingIsNamedWhenThePickEnds)
{
    const QString kept = file(QStringLiteral("周报/第一周.txt"));
    const QString gone = file(QStringLiteral("周报/第二周.txt"));
    FilePicker::rememberFolderOf({kept});
    auto picking = startPick();
    click(QStringLiteral("pickerRow_第一周.txt"));
    click(QStringLiteral("pickerRow_第二周.txt"));
    ASSERT_TRUE(QFile::rename(gone, home.path() + QStringLiteral("/第二周.txt")));
    click(QStringLiteral("pickerOpen"));
    const FilePickOutcome outcome = outcomeOf(std::move(picking));
    EXPECT_EQ(outcome.paths, QStringList{kept});
    EXPECT_EQ(outcome.notTaken, (QList<FileNotTaken>{{QStringLiteral("第二周.txt"), QStringLiteral("文件已经不在了")}}));

    auto again = startPick();
    click(QStringLiteral("pickerRow_第一周.txt"));
    ASSERT_TRUE(QFile::remove(kept));
    click(QStringLiteral("pickerOpen"));
    const FilePickOutcome none = outcomeOf(std::move(again));
    EXPECT_TRUE(none.paths.isEmpty());
    EXPECT_EQ(none.notTaken, (QList<FileNotTaken>{{QStringLiteral("第一周.txt"), QStringLiteral("文件已经不在了")}}));
}

// A folder of 5,000 files: all listed, in order by number, and the keys reach the last one and
// pick it.
TEST_F(FilePickerSheetTest, FiveThousandFilesAreAllThereForTheKeys)
{
    const QString folder = home.path() + QStringLiteral("/扫描件");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int i = 1; i <= 5000; ++i) {
        const QByteArray path = QFile::encodeName(folder) + "/页" + QByteArray::number(i) + ".png";
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    FilePicker::rememberFolderOf({folder + QStringLiteral("/页1.png")});
    auto picking = startPick({QStringLiteral("选择图片"), true, QStringLiteral("图片"), {QStringLiteral("png")}});
    const QList<Listed> rows = listed();
    ASSERT_EQ(rows.size(), 5000);
    EXPECT_EQ(rows.first().name, QStringLiteral("页1.png"));
    EXPECT_EQ(rows.at(9).name, QStringLiteral("页10.png")) << "numbers in their order";
    EXPECT_EQ(rows.last().name, QStringLiteral("页5000.png"));
    press(Qt::Key_End);
    press(Qt::Key_Space);
    press(Qt::Key_Home);
    press(Qt::Key_Return);
    const FilePickOutcome outcome = outcomeOf(std::move(picking));
    EXPECT_EQ(outcome.paths, (QStringList{folder + QStringLiteral("/页5000.png"), folder + QStringLiteral("/页1.png")}));
}

// A double click on a folder opens it once: the second click lands on the row that slid under the
// pointer in the folder opened, and marks nothing there. A later click does.
TEST_F(FilePickerSheetTest, ADoubleClickOnAFolderMarksNothingInTheFolderItOpened)
{
    file(QStringLiteral("甲/乙.txt"));
    file(QStringLiteral("甲/丙.txt"));
    FilePicker::rememberFolderOf({home.path() + QStringLiteral("/甲")});
    auto picking = startPick();
    const QPoint first = centreOf(QStringLiteral("pickerRow_甲"));
    QTest::mouseDClick(window.get(), Qt::LeftButton, {}, first);
    settle();
    EXPECT_EQ(folderShown(), home.path() + QStringLiteral("/甲"));
    QQuickItem* open = shown(QStringLiteral("pickerOpen"));
    ASSERT_TRUE(open);
    EXPECT_FALSE(open->isEnabled()) << "nothing is marked";
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    click(QStringLiteral("pickerRow_丙.txt"));
    EXPECT_TRUE(open->isEnabled());
    click(QStringLiteral("pickerOpen"));
    EXPECT_EQ(outcomeOf(std::move(picking)).paths, QStringList{home.path() + QStringLiteral("/甲/丙.txt")});
}

}  // namespace
