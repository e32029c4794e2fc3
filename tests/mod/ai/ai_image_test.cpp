// Pictures for the AI helper: what is refused with which sentence, the type told from the bytes
// before the name, and which file names count as pictures.

#include "ai_test_support.h"
#include "common/test_support.h"

#include "mod/ai/ai_image.h"
#include "run_sync.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace ai_test {

namespace {

// Takes int values because bytes such as 0x89 and 0xFF do not fit a signed char and could not
// stand in a braced list of char. With padTo the result is filled up with 'z': four values and
// padTo 8 give four more bytes. A padTo below the number of values cuts nothing.
QByteArray bytes(std::initializer_list<int> values, qsizetype padTo = 0)
{
    QByteArray out;
    for (int v : values) {
        out.append(char(v));
    }
    if (out.size() < padTo) {
        out.append(QByteArray(padTo - out.size(), 'z'));
    }
    return out;
}

} // namespace

TEST(AiImage, ReadingAPicture)
{
    ScratchDir dir;
    const QByteArray png = bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, 64);
    // The byte count is built from 2 + 62 = 64. The type check does not recognise these bytes, and
    // the .bmp name does not change that, so the expected type is the fallback image/jpeg.
    const QByteArray bmp = QByteArray("BM") + QByteArray(62, '\0');
    const struct {
        const char* name;
        QString file;
        // An empty QByteArray creates a file of zero length, which has a failure sentence of its
        // own, different from that of a missing file.
        std::optional<QByteArray> content;  // none: no file at all
        // The size limit itself is still accepted. One byte more is refused, and the sentence then
        // shows 12.0 MB because the size is rounded to one decimal.
        QString expected;                   // the type, or the failure
    } cases[] = {
        {"missing", QStringLiteral("gone.png"), std::nullopt, QStringLiteral("FormatException: 图片文件不在了，可能已被清理")},
        {"a folder is no picture", QStringLiteral("folder.png"), std::nullopt, QStringLiteral("FormatException: 图片文件不在了，可能已被清理")},
        {"empty", QStringLiteral("empty.png"), QByteArray(), QStringLiteral("FormatException: 这张图是空的")},
        {"exactly 12 MB", QStringLiteral("max.jpg"), bytes({0xFF, 0xD8, 0xFF}, AiImage::kMaxBytes), QStringLiteral("image/jpeg")},
        {"one byte more", QStringLiteral("big.jpg"), bytes({0xFF, 0xD8, 0xFF}, AiImage::kMaxBytes + 1),
         QStringLiteral("FormatException: 图片太大了（12.0 MB），超过 12 MB 的图发不出去")},
        {"PNG named photo.jpg", QStringLiteral("photo.jpg"), png, QStringLiteral("image/png")},
        {"BMP", QStringLiteral("scan.bmp"), bmp, QStringLiteral("image/jpeg")},
    };
    // A directory with a picture's name. Its row has no content, so the loop does not try to write
    // over it.
    QDir(dir.path()).mkdir(QStringLiteral("folder.png"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.file(c.file);
        if (c.content) {
            // The file object ends with this block, which closes the file and writes out its
            // buffer before the picture is read back.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.content);
        }
        QString got;
        try {
            const AiImagePart part = runSync(AiImage::fromFile(path));
            got = part.mimeType;
            // Reached just by rows whose picture was read, and those have content to compare with;
            // the rows without content are expected to throw one line earlier.
            EXPECT_EQ(QByteArray::fromBase64(part.base64), *c.content);
        } catch (...) {
            // Turns the failure into text, so that successful and refused rows share the one
            // comparison below.
            got = describeFailure(std::current_exception());
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST(AiImage, TypeFromTheBytesThenTheName)
{
    const struct {
        const char* name;
        // Bytes that contain zeros are given with an explicit length, because the text would
        // otherwise end at the first zero. The HEIC literal is split after \x18, as the following
        // "f" would be read as another hex digit.
        QByteArray bytes;
        QString path;
        // The PNG check wants at least eight bytes but compares the first four here, since the
        // rest is filler; seven bytes fall through to the name. Where neither bytes nor name
        // decide, as with a.bin, the type is image/jpeg.
        QString type;
    } cases[] = {
        {"PNG signature", bytes({0x89, 'P', 'N', 'G'}, 8), QStringLiteral("a.gif"), QStringLiteral("image/png")},
        {"PNG signature too short", bytes({0x89, 'P', 'N', 'G'}, 7), QStringLiteral("a.bin"), QStringLiteral("image/jpeg")},
        {"JPEG", bytes({0xFF, 0xD8, 0xFF}), QStringLiteral("a.png"), QStringLiteral("image/jpeg")},
        {"GIF", QByteArray("GIF89a"), QStringLiteral("a.jpg"), QStringLiteral("image/gif")},
        {"GIF too short", QByteArray("GIF89"), QStringLiteral("a.jpg"), QStringLiteral("image/jpeg")},
        {"WEBP", QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16), QStringLiteral("a.jpg"), QStringLiteral("image/webp")},
        {"unknown bytes, .PNG name", QByteArray("xxxx"), QStringLiteral("C:/Bilder/A.PNG"), QStringLiteral("image/png")},
        {"unknown bytes, .gif name", QByteArray("xxxx"), QStringLiteral("a.gif"), QStringLiteral("image/gif")},
        {"unknown bytes, .webp name", QByteArray("xxxx"), QStringLiteral("a.webp"), QStringLiteral("image/webp")},
        {"HEIC", QByteArray("\0\0\0\x18" "ftypheic", 12), QStringLiteral("a.heic"), QStringLiteral("image/jpeg")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The path serves for its ending alone; no file with these names is created.
        EXPECT_EQ(AiImage::_sniff(c.bytes, c.path), c.type);
    }
}

TEST(AiImage, LooksLikeImage)
{
    for (const char* name : {"a.png", "A.JPG", "b.jpeg", "c.gif", "d.webp", "e.BMP", "f.heic", "照片.Jpeg"}) {
        EXPECT_TRUE(AiImage::looksLikeImage(QString::fromUtf8(name))) << name;
    }
    // The last ending decides, so "a.png.txt" is no picture, and "png" without a dot has no ending
    // at all.
    for (const char* name : {"a.pdf", "png", "a.png.txt", "a.tiff", "", "a.jpe"}) {
        EXPECT_FALSE(AiImage::looksLikeImage(QString::fromUtf8(name))) << name;
    }
}

}  // namespace ai_test
