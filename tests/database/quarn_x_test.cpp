#include "database/quarn_x.h"

#include "common/test_support.h"

#include <quarn/quarn.h>

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

TEST(QuarnX, InitForAppPointsTheStoreAtTheDataFolder)
{
    // A home of its own: the start carries a store it finds in Documents over.
    ScratchDir home;
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    ASSERT_FALSE(data.isEmpty());
    EXPECT_EQ(QuarnX::storeFolder(), data);
    QCoro::waitFor(QuarnX::initForApp());
    ASSERT_TRUE(quarn::Quarn().homePath().has_value());
    EXPECT_EQ(QString::fromStdString(*quarn::Quarn().homePath()), data);

    // A box opened now keeps its files directly in that folder, under its lower-case name, and
    // nothing in Documents.
    auto opened = quarn::Quarn().openBox("dbQuarnXProbe");
    ASSERT_TRUE(opened.isReady() && opened.result().ok()) << opened.result().error().toString();
    EXPECT_TRUE(QFile::exists(QDir(data).filePath("dbquarnxprobe.quarn")));
    EXPECT_FALSE(QFile::exists(QDir(documents).filePath("dbquarnxprobe.quarn")));
    EXPECT_TRUE(quarn::Quarn().deleteBoxFromDisk("dbQuarnXProbe").result().ok());
    EXPECT_FALSE(QFile::exists(QDir(data).filePath("dbquarnxprobe.quarn")));
    qputenv("HOME", savedHome);
}
