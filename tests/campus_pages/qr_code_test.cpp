/*
 * Checks the QR code in two steps: the module matrix by its version and size, then the drawn QML
 * item by letting zbarimg read a picture of it.
 */
#include "common/qt_print.h"

#include "campus_screen.h"

#include "design/qr_code_matrix.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRandomGenerator>

#include <gtest/gtest.h>

// A version's side is 17 + 4 * version modules, so version 3 gives 29. Even a single character
// gets that size.
TEST(QrCodeMatrix, AsciiCodesUpTo29CharactersAreVersion3)
{
    // A fixed seed, so a failing text comes up again on the next run.
    QRandomGenerator random(57);
    for (int length = 1; length <= 29; ++length) {
        QString text;
        for (int i = 0; i < length; ++i) {
            // The upper bound is exclusive: characters run from 0x21 to 0x7d, without the space.
            text.append(QChar(char16_t(0x21 + random.bounded(0x7e - 0x21))));
        }
        SCOPED_TRACE(text.toStdString());
        const QrCodeMatrix matrix = QrCodeMatrix::encode(text);
        EXPECT_EQ(matrix.size(), 29);
        EXPECT_EQ(matrix.version(), 3);
    }
    // The finder pattern's corner module is dark.
    const QrCodeMatrix digits = QrCodeMatrix::encode(QStringLiteral("1345678901234567"));
    EXPECT_TRUE(digits.dark(0, 0));
    // The finder pattern covers modules 0 to 6, and 7 is its light separator.
    EXPECT_FALSE(digits.dark(7, 7));
}

TEST(QrCodeMatrix, TooMuchForVersion3TakesTheNextThatHoldsIt)
{
    EXPECT_TRUE(QrCodeMatrix::encode(QString()).isEmpty());
    // 29 Chinese characters are 87 UTF-8 bytes: more than version 3 at level L holds.
    const QrCodeMatrix chinese = QrCodeMatrix::encode(QString(29, QChar(u'岚')));
    EXPECT_GT(chinese.version(), 3);
    EXPECT_EQ(chinese.size(), 17 + 4 * chinese.version());
}

TEST(QrCodeItem, DrawsACodeZbarReads)
{
    const QString text = QStringLiteral("Miravet-二维码");
    CampusScreen screen;
    ASSERT_EQ(screen.load(QStringLiteral("page/ecard/ECardPayScreen.qml")), QString());
    // The item on its own: white background, 10-pixel margin, 200 pixels.
    QQmlComponent component(screen.root() ? qmlEngine(screen.root()) : nullptr);
    component.setData("import QtQuick\nimport Miravet\nQrCode { width: 200; height: 200 }", QUrl());
    std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_TRUE(item) << component.errorString().toStdString();
    item->setProperty("text", text);
    item->setParentItem(screen.root());
    item->setZ(100);
    // 8 ASCII bytes and 3 characters of 3 bytes make 17 bytes, which fit version 3.
    EXPECT_EQ(item->property("moduleCount").toInt(), 29);
    const ZbarResult read = readQrCodes(screen.grab());
    EXPECT_EQ(read.exitCode, 0);
    EXPECT_EQ(read.text, text);
    item.reset();
}
