#include "design/qr_code_matrix.h"

#include <qrencode.h>

#include <memory>

QrCodeMatrix QrCodeMatrix::encode(const QString& text, int minimumVersion)
{
    QrCodeMatrix matrix;
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty()) {
        return matrix;
    }
    // 8-bit as the hint: the encoder still picks the compact numeric and alphanumeric modes for
    // runs of digits and capitals, and case is kept.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(bytes.constData(), minimumVersion, QR_ECLEVEL_L, QR_MODE_8, 1), &QRcode_free);
    if (!code || code->width <= 0) {
        return matrix;
    }
    matrix.m_size = code->width;
    matrix.m_version = code->version;
    matrix.m_modules.resize(code->width * code->width);
    for (int i = 0; i < code->width * code->width; ++i) {
        matrix.m_modules[i] = (code->data[i] & 1) != 0;
    }
    return matrix;
}
