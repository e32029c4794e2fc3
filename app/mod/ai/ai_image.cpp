/*
 * Turns a picture file into base64 text with a MIME type for a chat request. fromFile() checks the
 * file's kind and size before opening it, then reads and encodes it piece by piece, keeping the
 * first bytes aside for _sniff(). The size is checked again while reading, because the file can
 * change after the first check.
 */
#include "mod/ai/ai_image.h"

#include "model/format_exception.h"

#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace {

FormatException tooLarge(qint64 size)
{
    // One decimal: 13000000 bytes read as 12.4 MB against the limit of 12.
    const QString megabytes = QString::number(double(size) / 1024.0 / 1024.0, 'f', 1);
    return FormatException(QStringLiteral("图片太大了（") + megabytes + QStringLiteral(" MB），超过 ") +
                           QString::number(AiImage::kMaxBytes / 1024 / 1024) + QStringLiteral(" MB 的图发不出去"));
}

} // namespace

QCoro::Task<AiImagePart> AiImage::fromFile(QString path)
{
    const QFileInfo info(path);
    if (!info.isFile()) {
        throw FormatException(QStringLiteral("图片文件不在了，可能已被清理"));
    }
    const qint64 size = info.size();
    if (size == 0) {
        throw FormatException(QStringLiteral("这张图是空的"));
    }
    if (size > kMaxBytes) {
        throw tooLarge(size);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        throw std::runtime_error(("FileSystemException: Cannot open file, path = '" + path + "' (" +
                                  file.errorString() + ")").toStdString());
    }
    // Read in pieces and encode each straight into the result: a picture at the cap is never
    // held twice, and no 12 MB buffer is made only to be encoded and thrown away.
    constexpr qint64 kPiece = 3 * 64 * 1024;  // a multiple of 3, so the pieces' texts join up
    // One buffer serves all rounds; 196608 bytes become 262144 base64 characters without padding.
    QByteArray piece(kPiece, Qt::Uninitialized);
    QByteArray head;
    QByteArray encoded;
    // Base64 makes 4 characters of every 3 bytes begun, so 10 bytes need 16. Reserving them up
    // front avoids regrowing the text as pieces are added.
    encoded.reserve(4 * ((size + 2) / 3));
    qint64 total = 0;
    for (;;) {
        qint64 filled = 0;
        // A read may return less than asked for. Filling the piece completely keeps its length a
        // multiple of 3, so that padding can occur only in the last one.
        while (filled < kPiece) {
            const qint64 got = file.read(piece.data() + filled, kPiece - filled);
            if (got < 0) {
                throw std::runtime_error(("FileSystemException: Cannot read file, path = '" + path + "' (" +
                                          file.errorString() + ")").toStdString());
            }
            if (got == 0) {
                break;
            }
            filled += got;
        }
        total += filled;
        if (total > kMaxBytes) {
            // It grew while being read.
            throw tooLarge(total + file.bytesAvailable());
        }
        if (head.size() < 12) {
            head += piece.left(qMin<qint64>(filled, 12 - head.size()));
        }
        // fromRawData() copies nothing; toBase64() makes its own text before the buffer is filled
        // again.
        if (filled > 0) {
            encoded += QByteArray::fromRawData(piece.constData(), filled).toBase64();
        }
        // A piece that is not full means the end of the file. A size that is an exact multiple of
        // kPiece takes one more round, which reads nothing.
        if (filled < kPiece) {
            break;
        }
    }
    // Reached when the file had a size at the check but gave no bytes.
    if (encoded.isEmpty()) {
        throw FormatException(QStringLiteral("这张图是空的"));
    }
    AiImagePart part;
    part.mimeType = _sniff(head, path);
    part.base64 = std::move(encoded);
    co_return part;
}

QString AiImage::_sniff(const QByteArray& bytes, const QString& path)
{
    // Plain char may be signed, and 0x89 or 0xFF would then never compare equal.
    const auto at = [&bytes](qsizetype i) { return static_cast<unsigned char>(bytes.at(i)); };
    if (bytes.size() >= 8 && at(0) == 0x89 && at(1) == 0x50 && at(2) == 0x4E && at(3) == 0x47) {
        return QStringLiteral("image/png");
    }
    if (bytes.size() >= 3 && at(0) == 0xFF && at(1) == 0xD8 && at(2) == 0xFF) {
        return QStringLiteral("image/jpeg");
    }
    if (bytes.size() >= 6 && bytes.startsWith("GIF")) {
        return QStringLiteral("image/gif");
    }
    if (bytes.size() >= 12 && bytes.mid(8, 4) == "WEBP") {
        return QStringLiteral("image/webp");
    }
    // Only content that matched nothing above gets here, so a JPEG named .png is still sent as
    // JPEG.
    const QString lower = path.toLower();
    if (lower.endsWith(QLatin1String(".png"))) {
        return QStringLiteral("image/png");
    }
    if (lower.endsWith(QLatin1String(".gif"))) {
        return QStringLiteral("image/gif");
    }
    if (lower.endsWith(QLatin1String(".webp"))) {
        return QStringLiteral("image/webp");
    }
    // BMP, HEIC and anything unknown: the services take them as JPEG.
    return QStringLiteral("image/jpeg");
}

bool AiImage::looksLikeImage(const QString& fileName)
{
    const QString lower = fileName.toLower();
    for (const char* extension : {".png", ".jpg", ".jpeg", ".gif", ".webp", ".bmp", ".heic"}) {
        if (lower.endsWith(QLatin1String(extension))) {
            return true;
        }
    }
    return false;
}
