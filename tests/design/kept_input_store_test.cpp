// The file that keeps what a logout interrupted: read back as written, in order; a damaged file
// is nothing (and goes, so it is never offered); nothing kept leaves no file; only copies in the
// attachment folder are removed with it.

#include "design/kept_input_store.h"
#include "model/task_attachment_path.h"
#include "utils/private_files.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// A failed ASSERT ends just this helper, not the test that called it. The file is closed when it
// goes out of scope, so the bytes are on disk before the caller reads them.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

class KeptInputStoreTest : public ::testing::Test {
protected:
    // The tests share one file path, so anything left behind would be read by the next test.
    void TearDown() override { KeptInputStore::clear(); }
};

}  // namespace

TEST_F(KeptInputStoreTest, ReadsBackWhatWasKeptInOrder)
{
    const QList<UnsavedInput::Kept> kept{
        {QStringLiteral("newTask"), R"({"title":"新建待办","task":{"summary":"lecture notes draft"}})", {QStringLiteral("/a/b.pdf")}},
        {QStringLiteral("courseComment"), R"({"courseId":"MATH1","comment":"room 204"})", {}},
    };
    ASSERT_TRUE(KeptInputStore::write(kept));
    // The masked value is 0 only when neither the group nor others may read the file.
    EXPECT_EQ(QFile(KeptInputStore::path()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0)
        << "the student's alone";
    const QList<UnsavedInput::Kept> read = KeptInputStore::read();
    // Fatal, because the loop below indexes both entries.
    ASSERT_EQ(read.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(read[i].kind, kept[i].kind);
        EXPECT_EQ(read[i].files, kept[i].files);
    }
    // Looks for the text inside the data rather than comparing the whole, so spacing or key order
    // may differ after the round trip.
    EXPECT_TRUE(read[0].data.contains("lecture notes draft"));
    EXPECT_TRUE(read[1].data.contains("room 204"));

    // Kept again with less: the file holds only that; with nothing: no file.
    ASSERT_TRUE(KeptInputStore::write({kept[1]}));
    EXPECT_EQ(KeptInputStore::read().size(), 1);
    ASSERT_TRUE(KeptInputStore::write({}));
    EXPECT_FALSE(QFile::exists(KeptInputStore::path()));
    EXPECT_TRUE(KeptInputStore::read().isEmpty());
}

TEST_F(KeptInputStoreTest, ADamagedFileIsNothingAndGoes)
{
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"cut short", R"({"kept":[{"kind":"newTask","data":{"task":)"},
        {"not JSON", "\x00\x01garbage"},
        {"another form", R"([1,2,3])"},
        {"no list", R"({"kept":{"kind":"newTask"}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Opening a file for writing does not create its folder, so the folder has to be there
        // first.
        PrivateFiles::makeFolder(QFileInfo(KeptInputStore::path()).absolutePath());
        writeBytes(KeptInputStore::path(), c.bytes);
        EXPECT_TRUE(KeptInputStore::read().isEmpty());
        // The test does not delete the file itself: the read just above has to remove it, so the
        // order of these two checks matters.
        EXPECT_FALSE(QFile::exists(KeptInputStore::path()));
    }
    // Entries that do not read are skipped; the others are kept.
    writeBytes(KeptInputStore::path(),
               R"({"kept":[{"kind":"newTask"},7,{"kind":"courseComment","data":{"comment":"quiz"},"files":[1,"x"]}]})");
    const QList<UnsavedInput::Kept> read = KeptInputStore::read();
    // Of the three entries, the first has no data and the second is a number, which leaves the
    // third. Its file list loses the 1 and keeps "x".
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read[0].kind, QStringLiteral("courseComment"));
    EXPECT_EQ(read[0].files, QStringList{QStringLiteral("x")});
}

TEST_F(KeptInputStoreTest, RemovesOnlyCopiesInTheAttachmentFolder)
{
    ASSERT_TRUE(PrivateFiles::makeFolder(taskAttachmentFolder()));
    const QString copy = QDir(taskAttachmentFolder()).filePath(QStringLiteral("1700000000000000_slides.pdf"));
    const QString outside = QDir(QDir::tempPath()).filePath(QStringLiteral("kept_outside.pdf"));
    writeBytes(copy, "week 5");
    writeBytes(outside, "mine");
    // One entry names both files, so the choice has to be made for each file and not for the entry
    // as a whole.
    KeptInputStore::removeFiles({{QStringLiteral("newTask"), "{}", {copy, outside}}});
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_TRUE(QFile::exists(outside)) << "a file outside the attachment folder is never touched";
    // The store leaves this file alone, so the test removes it from the shared temporary folder
    // itself.
    QFile::remove(outside);
}
