#pragma once

#include <QByteArray>
#include <QString>

#include <QCoroTask>

// One picture ready to go inline into a chat request.
struct AiImagePart {
    // "image/png", "image/jpeg", "image/gif" or "image/webp".
    QString mimeType;
    // The file's bytes as standard base64 text. Kept as bytes (the text is ASCII) so that a
    // 12 MB picture is not widened to UTF-16 and back on its way into the request body.
    QByteArray base64;

    friend bool operator==(const AiImagePart&, const AiImagePart&) = default;
};

// Pictures for the AI helper: reading one for a request, and telling a picture by its name.
class AiImage {
public:
    // 12 MB: with at most three pictures a request body stays under about 50 MB.
    static constexpr qint64 kMaxBytes = 12 * 1024 * 1024;

    // Reads the whole file. A missing, empty or too large file fails with a FormatException
    // carrying the sentence to show; a file that exists but cannot be read fails with
    // std::runtime_error.
    static QCoro::Task<AiImagePart> fromFile(QString path);

    // The picture type from the first bytes, else from the path's extension, else JPEG.
    static QString _sniff(const QByteArray& bytes, const QString& path);

    // Whether a file name names a picture the helper can take (by its extension).
    static bool looksLikeImage(const QString& fileName);
};
