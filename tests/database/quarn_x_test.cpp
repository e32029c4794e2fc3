#include "database/quarn_x.h"

#include <quarn/quarn.h>

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

TEST(QuarnX, InitForAppPointsTheStoreAtTheDocumentsFolder)
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    ASSERT_FALSE(documents.isEmpty());
    QCoro::waitFor(QuarnX::initForApp());
    ASSERT_TRUE(quarn::Quarn().homePath().has_value());
    EXPECT_EQ(QString::fromStdString(*quarn::Quarn().homePath()), documents);

    // A box opened now keeps its files directly in that folder, under its lower-case name.
    auto opened = quarn::Quarn().openBox("dbQuarnXProbe");
    ASSERT_TRUE(opened.isReady() && opened.result().ok()) << opened.result().error().toString();
    EXPECT_TRUE(QFile::exists(QDir(documents).filePath("dbquarnxprobe.quarn")));
    EXPECT_TRUE(quarn::Quarn().deleteBoxFromDisk("dbQuarnXProbe").result().ok());
    EXPECT_FALSE(QFile::exists(QDir(documents).filePath("dbquarnxprobe.quarn")));
}
