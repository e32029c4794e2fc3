/*
 * Checks how PathUtil joins a directory and a name, and how it splits a path into its last part
 * and parent.
 */
#include "utils/path_util.h"

#include <gtest/gtest.h>

TEST(PathUtilTest, JoinDropsTrailingSeparators)
{
    EXPECT_EQ(PathUtil::join(QStringLiteral("/home/a/"), QStringLiteral("b.quarn")), QStringLiteral("/home/a/b.quarn"));
    EXPECT_EQ(PathUtil::join(QStringLiteral("/home/a"), QStringLiteral("b")), QStringLiteral("/home/a/b"));
    // The root keeps its slash, or the result would become relative; an empty directory must not
    // gain one, or "b" would become absolute.
    EXPECT_EQ(PathUtil::join(QStringLiteral("/"), QStringLiteral("b")), QStringLiteral("/b"));
    EXPECT_EQ(PathUtil::join(QString(), QStringLiteral("b")), QStringLiteral("b"));
}

TEST(PathUtilTest, FileNameFollowsThePlatformRules)
{
    EXPECT_EQ(PathUtil::fileName(QStringLiteral("/tmp/x/report.pdf")), QStringLiteral("report.pdf"));
    // On Linux a backslash is an ordinary character of a file name.
    EXPECT_EQ(PathUtil::fileName(QStringLiteral("/tmp/a\\b.txt")), QStringLiteral("a\\b.txt"));
    EXPECT_EQ(PathUtil::parent(QStringLiteral("/tmp/x/report.pdf")), QStringLiteral("/tmp/x"));
    EXPECT_EQ(PathUtil::parent(QStringLiteral("/report.pdf")), QStringLiteral("/"));
}
