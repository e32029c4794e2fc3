#pragma once

#include <QString>
#include <QVector>

// The modules of a QR code, encoded with libqrencode (QtCore only, so it can be checked without
// a display). The code is at least `minimumVersion` (3: 29 × 29 modules) at error-correction
// level L; a text that does not fit that version (only long or non-ASCII texts, whose UTF-8
// bytes outgrow it) takes the next version that holds it.
class QrCodeMatrix {
public:
    static constexpr int defaultMinimumVersion = 3;

    // Empty for the empty text or a text no QR code can hold.
    static QrCodeMatrix encode(const QString& text, int minimumVersion = defaultMinimumVersion);

    bool isEmpty() const { return m_size == 0; }
    // Modules per side.
    int size() const { return m_size; }
    int version() const { return m_version; }
    bool dark(int x, int y) const { return m_modules[y * m_size + x]; }

private:
    int m_size = 0;
    int m_version = 0;
    QVector<bool> m_modules;
};
