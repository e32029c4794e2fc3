/*
 * Checks course materials, comments, renames and focus figures at three depths. The fixture tests
 * run page flows against a real box store under a temporary HOME and can close and reopen it, so
 * they see what reached the disk. The delete test swaps in memory boxes and suspends one write to
 * overlap two flows. The remaining tests call the text and summary functions directly or fill a
 * page's mount by hand. Flows find their boxes through the Locator and their files through the
 * installed picker, so both must be registered before a flow starts and taken out afterwards.
 */
#include "database/db_test_env.h"
#include "mod/course_mount_boxes.h"
#include "mod/course_mount_stamps.h"
#include "mod/course_mount_store.h"
#include "mod/course_mount_tombstone.h"
#include "mod/memory_key_value_box.h"
#include "mod/task/attachment_helper.h"
#include "mod/task/attachment_rename.h"
#include "model/task_attachment_path.h"
#include "model/task_status.h"
#include "page/scholar/course_detail/course_focus_section.h"
#include "page/scholar/course_detail/course_mount_sections.h"
#include "testserver/run_sync.h"
#include "utils/clock.h"
#include "utils/locator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <coroutine>

// The course detail page's own sections: materials and comments over one shared mount, their
// deletes and tombstones, the texts of the rows, and the focus figures.
namespace {

using namespace std::chrono_literals;

// Answers at once, without suspending, and gives a copy of `files` on each call, so a test must
// fill the list before it starts addFlow().
class ScriptedPicker final : public AttachmentPicker {
public:
    QCoro::Task<PickedFiles> pickFiles() override { co_return PickedFiles{files, {}}; }
    QList<PickedFile> files;
};

// A home of its own (so the Documents folder is fresh) with the program's box store opened in
// that Documents folder and its helper registered as "db", as start-up does.
class StoredSectionsTest : public ::testing::Test {
protected:
    // HOME has to change before the Documents path is asked for, because that path is derived from
    // it, and start() needs the path.
    void SetUp() override
    {
        m_savedHome = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
        documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // Stops before any folder or box is created if the path still lies outside the temporary
        // home. TearDown() runs even after this failure, which is why stop() checks `quarn` for
        // null.
        ASSERT_TRUE(documents.startsWith(home.path())) << documents.toStdString();
        ASSERT_TRUE(QDir().mkpath(documents));
        start();
        AttachmentPicker::install(&picker);
    }
    // Undoes SetUp() in reverse: the picker is a member of the fixture, so its pointer is
    // withdrawn first, and the boxes are closed while HOME still points to the temporary folder.
    void TearDown() override
    {
        AttachmentPicker::install(nullptr);
        stop();
        Locator::reset();
        qputenv("HOME", m_savedHome);
    }
    // Also serves as the second half of a restart. `documents` and `secure` are kept across stop()
    // and start(), so the new helper opens the same folder with the same secure store.
    void start()
    {
        quarn = std::make_unique<quarn::QuarnImpl>(scheduler);
        quarn->init(QFile::encodeName(documents).toStdString());
        db = std::make_unique<DatabaseHelper>(*quarn, secure, documents);
        runTask(db->init());
        // The deleter does nothing because `db` stays the owner. The Locator's entry is therefore
        // valid only until `db` is reset, and stop() has to remove it first.
        Locator::put(std::shared_ptr<DatabaseHelper>(db.get(), [](DatabaseHelper*) {}), QStringLiteral("db"));
    }
    // The order matters: unregister the helper, close the boxes, destroy the helper, then the
    // store it was built on.
    void stop()
    {
        Locator::remove<DatabaseHelper>(QStringLiteral("db"));
        if (quarn) {
            for (const QString& name : DatabaseHelper::boxNames()) {
                // A name for which no box is returned is skipped, so a start that got only part of
                // the way can still be stopped.
                if (auto box = quarn->getBoxWithoutCheckInternal(name.toStdString())) {
                    box->close();
                }
            }
        }
        db.reset();
        quarn.reset();
    }
    // Writes into `sources`, which is apart from `home`, so a path inside the attachment folder
    // can only come from a copy. Anything but a picture is exactly 2048 bytes, the number that
    // returns in the hints and in the "@2048" keys.
    QString source(const QString& name, bool png)
    {
        const QString path = sources.path() + QLatin1Char('/') + name;
        if (png) {
            QImage image(40, 30, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            EXPECT_TRUE(image.save(path, "PNG"));
        } else {
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(2048, 'p'));
        }
        return path;
    }
    // Reads through a new store object instead of the page's own mount, so it shows what was
    // written and not what the page holds in memory.
    CourseMount stored(const QString& id) const
    {
        return CourseMountStore(CourseMountBoxes::registered()->courseMountBox()).courseMount(id);
    }
    // Asks the box itself, which tells a deleted key from a record that is still there with empty
    // lists.
    bool hasKey(const QString& id) const
    {
        return CourseMountBoxes::registered()->courseMountBox().get(id) != nullptr;
    }

    // Members are destroyed in reverse order, so the helper goes before the store it refers to,
    // and the temporary folders go last.
    QTemporaryDir home;
    QTemporaryDir sources;
    QString documents;
    quarn::InlineScheduler scheduler;
    std::unique_ptr<quarn::QuarnImpl> quarn;
    std::shared_ptr<MemorySecureStore> secure = std::make_shared<MemorySecureStore>();
    std::unique_ptr<DatabaseHelper> db;
    ScriptedPicker picker;

private:
    QByteArray m_savedHome;
};

}  // namespace

// Follows one page through adding, commenting, a restart and deletes down to an empty record. The
// page object outlives the restart, so its deletes have to reach the newly opened boxes and not
// the closed ones.
TEST_F(StoredSectionsTest, MaterialsAndCommentsShareOneRecordAndDeletesLeaveTombstones)
{
    const QString id = QStringLiteral("(2025-2026-1)-CS1001-01");
    const QString png = source(QStringLiteral("板书.png"), true);
    const QString pdf = source(QStringLiteral("讲义.pdf"), false);
    // The picture's size depends on the PNG encoder and is read from the file; the other size is
    // fixed by source().
    picker.files = {{QStringLiteral("板书.png"), png, QFileInfo(png).size()},
                    {QStringLiteral("讲义.pdf"), pdf, 2048}};

    CourseMountSections page;
    page.setCourseId(id);
    runSync(page.addFlow());
    EXPECT_FALSE(page.busy());

    // Both copied into this device's attachment folder, in picking order, and listed.
    const QString folder = taskAttachmentFolder();
    ASSERT_EQ(page.mount().attachments.size(), 2);
    for (const TaskAttachmentRef& a : page.mount().attachments) {
        EXPECT_TRUE(a->path.startsWith(folder + QLatin1Char('/'))) << a->path.toStdString();
        EXPECT_TRUE(QFileInfo(a->path).isFile());
    }
    const QVariantList rows = page.attachments();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toMap().value("name").toString(), QStringLiteral("板书.png"));
    EXPECT_TRUE(rows[0].toMap().value("previewable").toBool());
    EXPECT_FALSE(rows[0].toMap().value("thumbnail").toString().isEmpty());
    // 2048 bytes are 2048 / 1024 = 2.0 KB.
    EXPECT_EQ(rows[1].toMap().value("hint").toString(), QStringLiteral("2.0 KB · 长按可重命名"));
    EXPECT_FALSE(rows[1].toMap().value("previewable").toBool());

    // A comment written after the materials keeps them in the record, also after a restart.
    EXPECT_TRUE(page.addComment(QStringLiteral("  第三章重点  ")));
    // Blank text is refused, so the record read back below must hold exactly one comment, and that
    // one trimmed.
    EXPECT_FALSE(page.addComment(QStringLiteral("   ")));
    // addComment() returns a bool and no task to wait for, so pending events are processed before
    // the boxes are closed.
    QCoreApplication::processEvents();
    stop();
    start();
    CourseMount back = stored(id);
    ASSERT_EQ(back.attachments.size(), 2);
    ASSERT_EQ(back.comments.size(), 1);
    EXPECT_EQ(back.comments[0].content, QStringLiteral("第三章重点"));

    // A delete remembers both keys and leaves the copy on disk.
    const TaskAttachmentRef gone = page.mount().attachments[1];
    runSync(page.removeAttachmentFlow(gone));
    const QStringList keys = CourseMountTombstone::all();
    // This key holds the full path of the copy, which is particular to this device's folder.
    EXPECT_TRUE(keys.contains(id + QStringLiteral("|a|") + gone->path));
    // This key holds only name and size, so it does not depend on where the copy lies: 讲义.pdf with
    // 2048 bytes gives "讲义.pdf@2048" behind the course id.
    EXPECT_TRUE(keys.contains(id + QStringLiteral("|a2|讲义.pdf@2048")));
    EXPECT_TRUE(QFileInfo(gone->path).isFile());
    back = stored(id);
    ASSERT_EQ(back.attachments.size(), 1);
    EXPECT_EQ(back.attachments[0]->name, QStringLiteral("板书.png"));
    EXPECT_EQ(back.comments.size(), 1);

    // Removing the last attachment and the last comment deletes the course's key.
    const TaskComment comment = page.mount().comments[0];
    runSync(page.removeAttachmentFlow(page.mount().attachments[0]));
    // One comment is left, so an empty attachment list alone must not delete the record.
    EXPECT_TRUE(hasKey(id));
    runSync(page.removeCommentFlow(comment));
    EXPECT_FALSE(hasKey(id));
    // A comment's key is its trimmed text and its time in milliseconds, so the time has to be
    // taken from the comment itself.
    EXPECT_TRUE(CourseMountTombstone::all().contains(id + QStringLiteral("|c|第三章重点@") +
                                                     QString::number(comment.time.millisecondsSinceEpoch())));
}

// A rename carries what it replaces: the old name is stamped removed and the new one added, at
// the time of the rename, and the old name's key is remembered for copies that keep no stamps
// (not the path's, which the renamed file still has).
TEST_F(StoredSectionsTest, ARenameStampsTheOldNameRemovedAndTheNewOneAdded)
{
    const QString id = QStringLiteral("CS101");
    const QString pdf = source(QStringLiteral("课件.pdf"), false);
    picker.files = {{QStringLiteral("课件.pdf"), pdf, 2048}};
    CourseMountSections page;
    page.setCourseId(id);
    runSync(page.addFlow());
    ASSERT_EQ(page.mount().attachments.size(), 1);
    const TaskAttachmentRef record = page.mount().attachments[0];
    const QString before = id + QStringLiteral("|a2|课件.pdf@2048");
    // Only the name part of the key changes; the size of 2048 stays, as the content is the same.
    const QString after = id + QStringLiteral("|a2|第一讲.pdf@2048");
    // A snapshot from before the rename, needed to show that the old name's stamp moves on to a
    // later time.
    const QMap<QString, DateTime> added = CourseMountStamps::all();
    ASSERT_TRUE(added.contains(before));

    // The name is typed without a suffix, and ".pdf" is put back from the old name.
    runSync(page.renameTo(record, QStringLiteral("第一讲")));
    EXPECT_EQ(stored(id).attachments.at(0)->name, QStringLiteral("第一讲.pdf"));
    const QMap<QString, DateTime> stamps = CourseMountStamps::all();
    // QMap lists its keys in sorted order. 第 (U+7B2C) comes before 课 (U+8BFE), so the new name's
    // key is first although it was added last.
    EXPECT_EQ(stamps.keys(), (QList<QString>{after, before}));
    EXPECT_GT(stamps.value(before), added.value(before));
    // Comparing the whole list also shows that no "|a|" key with the path was written.
    EXPECT_EQ(CourseMountTombstone::all(), QStringList{before});
}

// With an empty id the comment lives in the page's mount only: addComment() still answers true,
// but no record appears under the empty key. The delete is remembered all the same, and its key
// starts with "|c|" because nothing stands before the first bar.
TEST_F(StoredSectionsTest, ACourseWithoutIdStoresNothingButRemembersItsDeletes)
{
    CourseMountSections page;
    page.setCourseId(QString());
    EXPECT_TRUE(page.addComment(QStringLiteral("没有课号")));
    QCoreApplication::processEvents();
    ASSERT_EQ(page.comments().size(), 1);
    EXPECT_FALSE(hasKey(QString()));
    const TaskComment comment = page.mount().comments[0];
    runSync(page.removeCommentFlow(comment));
    EXPECT_TRUE(page.mount().comments.isEmpty());
    EXPECT_EQ(CourseMountTombstone::all(),
              QStringList{QStringLiteral("|c|没有课号@") + QString::number(comment.time.millisecondsSinceEpoch())});
}

// A file that cannot be copied is not added and ends nothing: the file picked with it is, and
// the busy state ends.
TEST_F(StoredSectionsTest, AFailingCopyLeavesTheOtherFilesAdded)
{
    const QString kept = sources.path() + QStringLiteral("/讲义.pdf");
    {
        QFile file(kept);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("slides");
    }
    // The missing file comes first on purpose: if its failure ended the loop, 讲义.pdf would never
    // be reached. The 6 is the length of "slides".
    picker.files = {{QStringLiteral("不见了.pdf"), sources.path() + QStringLiteral("/不见了.pdf"), 10},
                    {QStringLiteral("讲义.pdf"), kept, 6}};
    CourseMountSections page;
    page.setCourseId(QStringLiteral("X"));
    runSync(page.addFlow());
    EXPECT_FALSE(page.busy());
    ASSERT_EQ(page.mount().attachments.size(), 1);
    EXPECT_EQ(page.mount().attachments.at(0)->name, QStringLiteral("讲义.pdf"));
}

namespace {

// The options box of the in-memory gateway: its first write waits until released.
class HoldingBox final : public KeyValueBox {
public:
    // Never ready, so co_await always suspends and leaves the coroutine's handle in the box, where
    // release() picks it up.
    struct Gate {
        HoldingBox* box;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { box->m_waiting = h; }
        void await_resume() const noexcept {}
    };
    std::shared_ptr<const quarn::Value> get(const QString& key) const override { return inner.get(key); }
    // The flag is set before suspending, so only the first write waits and a later one passes
    // straight through, even while the first is still held. `key` is a reference used after the
    // wait, so the caller must keep it alive until then.
    QCoro::Task<> put(const QString& key, quarn::Value value) override
    {
        if (!m_heldOnce) {
            m_heldOnce = true;
            Gate gate{this};
            co_await gate;
        }
        co_await inner.put(key, std::move(value));
    }
    QCoro::Task<> remove(const QString& key) override { co_await inner.remove(key); }
    bool holding() const { return bool(m_waiting); }
    // The handle is cleared before resuming, so holding() is false while the coroutine runs on and
    // a second call does nothing. resume() runs the waiting write inside this call, up to its next
    // suspension.
    void release()
    {
        if (auto h = std::exchange(m_waiting, nullptr)) {
            h.resume();
        }
    }
    MemoryKeyValueBox inner;

private:
    bool m_heldOnce = false;
    std::coroutine_handle<> m_waiting;
};

// Only writes to the options box can be held. Mount writes go through at once, so a test can stop
// a flow between the two.
class MemoryBoxes final : public CourseMountBoxes {
public:
    KeyValueBox& courseMountBox() override { return mounts; }
    KeyValueBox& optionsBox() override { return options; }
    MemoryKeyValueBox mounts;
    HoldingBox options;
};

}  // namespace

// Overlaps two delete flows by holding the first write to the options box. A flow that deleted by
// row number, or wrote back a list read before the wait, would remove the wrong file or bring one
// back.
TEST(CourseSectionsDeleteTest, TwoDeletesPressedBackToBackRemoveExactlyThoseTwo)
{
    auto owned = std::make_unique<MemoryBoxes>();
    // Ownership moves to the Locator on the next line; this pointer stays good until
    // Locator::reset() at the end of the test.
    MemoryBoxes* boxes = owned.get();
    Locator::put(std::unique_ptr<CourseMountBoxes>(std::move(owned)), QStringLiteral("db"));
    const QString id = QStringLiteral("C");
    CourseMount seed(id);
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) {
        seed.attachments.append(TaskAttachment::make(QString::fromLatin1(name), QStringLiteral("/x/") + QString::fromLatin1(name), 1));
    }
    runSync(boxes->mounts.put(id, courseMountJsonToValue(seed.toMap())));

    CourseMountSections page;
    page.setCourseId(id);
    // The rows as the user sees them: a pressed, then b (the second row) before a's delete is done.
    const TaskAttachmentRef a = page.attachmentAt(0);
    // Both records are taken before any delete. Once a.pdf is gone, row 1 would be c.pdf, so the
    // flows must work on records and not on rows.
    const TaskAttachmentRef b = page.attachmentAt(1);
    // The task starts running at the call and returns here when it reaches the held write, which
    // the next check confirms.
    QCoro::Task<> first = page.removeAttachmentFlow(a);
    ASSERT_TRUE(boxes->options.holding());
    EXPECT_EQ(page.mount().attachments.size(), 3);  // its tombstone is not written yet
    // Starts while the first flow is still suspended. Both tasks are kept in variables so that
    // they can be waited for after the release.
    QCoro::Task<> second = page.removeAttachmentFlow(b);
    boxes->options.release();
    runSync(std::move(first));
    runSync(std::move(second));

    // Store and page are checked separately, as either one could be right while the other still
    // lists a deleted file.
    const CourseMount back = CourseMountStore(boxes->mounts, [] {}).courseMount(id);
    ASSERT_EQ(back.attachments.size(), 1);
    EXPECT_EQ(back.attachments[0]->name, QStringLiteral("c.pdf"));
    ASSERT_EQ(page.mount().attachments.size(), 1);
    EXPECT_EQ(page.mount().attachments[0]->name, QStringLiteral("c.pdf"));
    Locator::reset();
}

// Splits at the last dot, so "a.b.pdf" has the base "a.b". A leading dot starts no suffix:
// ".bashrc" is all base, gets no note, and typing "profile" replaces it whole. Typed text is
// trimmed, and an empty result keeps the old name.
TEST(CourseSectionsTextTest, Rename)
{
    struct Case {
        QString name;
        QString base;
        QString note;
        QString typed;
        QString after;
    };
    const QList<Case> cases{
        {"a.b.pdf", "a.b", "后缀 .pdf 会保留", "  x  ", "x.pdf"},
        {"a.b.pdf", "a.b", "后缀 .pdf 会保留", "   ", "a.b.pdf"},
        {".bashrc", ".bashrc", "", "profile", "profile"},
        {"README", "README", "", "说明 ", "说明"},
        {"讲义.pdf", "讲义", "后缀 .pdf 会保留", "", "讲义.pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString() + " <- '" + c.typed.toStdString() + "'");
        EXPECT_EQ(splitAttachmentName(c.name).base, c.base);
        EXPECT_EQ(CourseSectionText::renameNote(c.name), c.note);
        CourseMountSections page;
        // The path contains the old name as well, which lets the checks below show that a rename
        // changes the shown name and leaves the path alone.
        const TaskAttachmentRef record = TaskAttachment::make(c.name, QStringLiteral("/p/1_") + c.name, 7);
        page.mount().attachments.append(record);
        runSync(page.renameTo(record, c.typed));
        // `record` is the same object the page's mount refers to, so the rename shows here without
        // reading the list again.
        EXPECT_EQ(record->name, c.after);
        EXPECT_EQ(record->path, QStringLiteral("/p/1_") + c.name);
        EXPECT_EQ(record->size, 7);
    }
    EXPECT_TRUE(CourseMountTombstone::all().isEmpty());
}

// A known size wins over the preview tip: 2048 bytes give the same hint with and without a
// preview. Only at size 0 does the preview flag matter.
TEST(CourseSectionsTextTest, AttachmentHintsAndIcons)
{
    EXPECT_EQ(CourseSectionText::attachmentHint(2048, false), QStringLiteral("2.0 KB · 长按可重命名"));
    EXPECT_EQ(CourseSectionText::attachmentHint(2048, true), QStringLiteral("2.0 KB · 长按可重命名"));
    EXPECT_EQ(CourseSectionText::attachmentHint(0, true), QStringLiteral("点一下看大图 · 长按可重命名"));
    EXPECT_EQ(CourseSectionText::attachmentHint(0, false), QStringLiteral("长按可重命名"));
    // The suffix is compared without regard to case.
    for (const char* name : {"a.JPG", "b.jpeg", "c.png", "d.gif", "e.webp", "f.HEIC"}) {
        EXPECT_TRUE(CourseSectionText::isImage(QString::fromLatin1(name))) << name;
    }
    // A bare "png" has no suffix, and in "j.png.txt" only the last one counts.
    for (const char* name : {"g.bmp", "h.svg", "i.pdf", "png", "j.png.txt"}) {
        EXPECT_FALSE(CourseSectionText::isImage(QString::fromLatin1(name))) << name;
    }

    // A .bmp is a document here, even where its file exists; a picture whose file is gone, or
    // that another device stored, has no preview and shows the photo icon.
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("task_attachments"));
    QDir().mkpath(folder);
    const QString bmp = folder + QStringLiteral("/1_x.bmp");
    QImage(4, 4, QImage::Format_RGB32).save(bmp, "BMP");
    const QByteArray savedHome = qgetenv("HOME");
    // taskAttachmentFolder() and the rows are worked out from HOME, so it has to point to the
    // temporary folder until attachments() has returned.
    qputenv("HOME", dir.path().toUtf8());
    QDir().mkpath(dir.filePath(QStringLiteral("Documents")));
    const QString realFolder = taskAttachmentFolder();
    QDir().mkpath(realFolder);
    QFile::copy(bmp, realFolder + QStringLiteral("/1_x.bmp"));
    CourseMountSections page;
    auto& list = page.mount().attachments;
    list.append(TaskAttachment::make(QStringLiteral("x.bmp"), realFolder + QStringLiteral("/1_x.bmp"), 0));
    list.append(TaskAttachment::make(QStringLiteral("gone.png"), realFolder + QStringLiteral("/2_gone.png"), 0));
    list.append(TaskAttachment::make(QStringLiteral("far.png"), QStringLiteral("C:/Users/u/Documents/task_attachments/far.png"), 0));
    const QVariantList rows = page.attachments();
    // Restored before the ASSERT below, because a failing ASSERT leaves the function at once and
    // later tests would inherit the temporary HOME.
    qputenv("HOME", savedHome);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_FALSE(rows[0].toMap().value("photo").toBool());
    EXPECT_FALSE(rows[0].toMap().value("previewable").toBool());
    EXPECT_EQ(rows[0].toMap().value("hint").toString(), QStringLiteral("长按可重命名"));
    for (int i : {1, 2}) {
        EXPECT_TRUE(rows[i].toMap().value("photo").toBool());
        EXPECT_FALSE(rows[i].toMap().value("previewable").toBool());
        EXPECT_TRUE(rows[i].toMap().value("thumbnail").toString().isEmpty());
        EXPECT_EQ(rows[i].toMap().value("hint").toString(), QStringLiteral("长按可重命名"));
    }
}

TEST(CourseSectionsTextTest, StampAndDue)
{
    const DateTime now = DateTime::local(2026, 3, 9, 10, 0);
    EXPECT_EQ(CourseSectionText::stamp(DateTime::local(2026, 3, 9, 8, 5), now), QStringLiteral("今天 08:05"));
    // The calendar day decides, not the distance in time: 23:59 is almost 14 hours ahead and still
    // counts as today, while 23:59 of the evening before is only about 10 hours back and gets a
    // date.
    EXPECT_EQ(CourseSectionText::stamp(DateTime::local(2026, 3, 9, 23, 59), now), QStringLiteral("今天 23:59"));
    EXPECT_EQ(CourseSectionText::stamp(DateTime::local(2026, 3, 8, 23, 59), now), QStringLiteral("3 月 8 日 23:59"));
    // Same month and day but another year, so it is not today; the text leaves the year out.
    EXPECT_EQ(CourseSectionText::stamp(DateTime::local(2025, 3, 9, 8, 5), now), QStringLiteral("3 月 9 日 08:05"));
    EXPECT_EQ(CourseSectionText::stamp(DateTime::local(2026, 12, 25, 7, 0), now), QStringLiteral("12 月 25 日 07:00"));

    // Start and end are set again after construction, so each case depends only on the two times
    // given here.
    const auto task = [](TaskType type, DateTime start, DateTime end) {
        Task t(end, end, start);
        t.type = type;
        t.startTime = start;
        t.endTime = end;
        return t;
    };
    const DateTime today = DateTime::local(2026, 3, 9, 18, 30);
    const DateTime other = DateTime::local(2026, 3, 12, 9, 0);
    // Start and end fall on different days in all cases but the memo, so reading the wrong one
    // gives the other text. Deadline and remind use the end, fixed and fixedlegacy the start, and
    // a memo neither. Unlike stamp(), a date other than today comes without its time.
    EXPECT_EQ(CourseSectionText::due(task(TaskType::deadline, other, today), now), QStringLiteral("今天 18:30"));
    EXPECT_EQ(CourseSectionText::due(task(TaskType::deadline, today, other), now), QStringLiteral("3 月 12 日"));
    EXPECT_EQ(CourseSectionText::due(task(TaskType::fixed, today, other), now), QStringLiteral("今天 18:30"));
    EXPECT_EQ(CourseSectionText::due(task(TaskType::fixedlegacy, other, today), now), QStringLiteral("3 月 12 日"));
    EXPECT_EQ(CourseSectionText::due(task(TaskType::remind, other, today), now), QStringLiteral("今天 18:30"));
    EXPECT_EQ(CourseSectionText::due(task(TaskType::memo, today, today), now), QStringLiteral("备忘"));
}

TEST(CourseSectionsTextTest, DraftOfANewLinkedTask)
{
    // The odd 42 seconds show that the draft takes the time as it is, without rounding to the
    // minute.
    const DateTime now = DateTime::local(2026, 3, 9, 10, 7, 42);
    const Task draft = CourseTasksState::draftFor(QStringLiteral("CS1001"), now);
    EXPECT_EQ(draft.courseId, QStringLiteral("CS1001"));
    EXPECT_EQ(draft.status, TaskStatus::running);
    EXPECT_EQ(draft.type, TaskType::deadline);
    EXPECT_EQ(draft.startTime, now);
    EXPECT_EQ(draft.endTime, now);
    EXPECT_EQ(draft.repeatEndsTime, now);
    EXPECT_TRUE(draft.summary.isEmpty());
    EXPECT_FALSE(draft.uid.isEmpty());
}

TEST(CourseFocusSectionTest, Human)
{
    // Seconds appear only below one minute, so 45 min 30 s reads as 45 分. 95 minutes split into 60
    // + 35, and a full hour drops the empty minutes part.
    EXPECT_EQ(CourseFocusState::human(59s), QStringLiteral("59 秒"));
    EXPECT_EQ(CourseFocusState::human(60min), QStringLiteral("1 小时"));
    EXPECT_EQ(CourseFocusState::human(95min), QStringLiteral("1 小时 35 分"));
    EXPECT_EQ(CourseFocusState::human(45min + 30s), QStringLiteral("45 分"));
}

TEST(CourseFocusSectionTest, Figures)
{
    const auto session = [](const QString& uid, int day, std::chrono::seconds focused, std::optional<QString> course) {
        FocusSession s(uid, std::nullopt, QStringLiteral("专注"), DateTime::local(2026, 3, day, 8, 5), 25, 5, course);
        s.focusedTime = focused;
        return s;
    };
    const QString id = QStringLiteral("CS1001");
    // Newest first, as the store gives them.
    QList<FocusSession> six;
    // s0 is on the 20th with 10 minutes and s5 on the 15th with 60, so the list is newest first
    // and each total tells which sessions were counted.
    for (int i = 0; i < 6; ++i) {
        six.append(session(QStringLiteral("s%1").arg(i), 20 - i, std::chrono::minutes(10 * (i + 1)), id));
    }
    // All three are dated the 21st, later than the real sessions, and stand first in the combined
    // list, so one that slipped through would show up in the newest rows.
    const QList<FocusSession> noise{session("zero", 21, 0s, id), session("other", 21, 3600s, QStringLiteral("MA2002")),
                                    session("none", 21, 3600s, std::nullopt)};

    struct Case {
        const char* what;
        QList<FocusSession> all;
        QString courseId;
        int count;
        QString total;
        int rows;
        bool more;
    };
    // Count and total cover all matching sessions, while the rows stop at five: 10 + 20 + … + 60 =
    // 210 minutes is 3 小时 30 分 with one session beyond the rows. Exactly five give 150 minutes and
    // no "more". An empty id matches nothing, not even the session without a course.
    const QList<Case> cases{
        {"six and noise", noise + six, id, 6, "一共专注 3 小时 30 分", 5, true},
        {"five", six.mid(0, 5), id, 5, "一共专注 2 小时 30 分", 5, false},
        {"only zero-time", {session("z", 1, 0s, id)}, id, 0, "一共专注 0 秒", 0, false},
        {"another course", noise, QStringLiteral("MA2002"), 1, "一共专注 1 小时", 1, false},
        {"empty id", noise + six, QString(), 0, "一共专注 0 秒", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CourseFocusState::Summary s = CourseFocusState::summarize(CourseFocusState::sessionsOf(c.all, c.courseId));
        EXPECT_EQ(s.count, c.count);
        EXPECT_EQ(QStringLiteral("一共专注 ") + CourseFocusState::human(s.total), c.total);
        EXPECT_EQ(s.newest.size(), c.rows);
        EXPECT_EQ(s.more, c.more);
    }
    const CourseFocusState::Summary s = CourseFocusState::summarize(CourseFocusState::sessionsOf(noise + six, id));
    EXPECT_EQ(s.newest.first().uid, QStringLiteral("s0"));
    // s5 is the sixth and oldest, so it is the one cut off.
    EXPECT_EQ(s.newest.last().uid, QStringLiteral("s4"));
    EXPECT_EQ(CourseFocusState::startText(s.newest.first().startedAt), QStringLiteral("3-20 08:05"));

    EXPECT_EQ(CourseFocusState::hintSecondLine(true),
              QStringLiteral("专注自动计入课程是开着的：上课时段里开始的自由专注，结束后会自动算到这门课上。"));
    EXPECT_EQ(CourseFocusState::hintSecondLine(false), QStringLiteral("专注自动计入课程：已关闭（设置 → 专注里可打开）"));
}
