// Round trips of the stored records through real box files: this process writes them with the
// box store and closes the boxes; a second process opens the files afresh and prints every value
// in a canonical form, which must equal the form of what was written.
//
// The second process is this test program again, running only the disabled test below, which
// reads the folder and the box names from its environment.

#include "../common/test_time_scale.h"
#include "stored_records_support.h"

#include "database/adapters/app_adapters.h"
#include "database/adapters/stored_values.h"
#include "common/test_support.h"

#include <QFile>

#include <quarn/quarn.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>

using namespace storedtest;

namespace {

using Entries = std::vector<std::pair<std::string, quarn::Value>>;

void writeBox(quarn::QuarnImpl& store, const std::string& name, const Entries& entries)
{
    auto opened = store.openBox(name);
    ASSERT_TRUE(opened.isReady());
    ASSERT_TRUE(opened.result().ok()) << opened.result().error().toString();
    auto box = opened.result().value();
    for (const auto& [key, value] : entries) {
        auto put = box->put(key, value);
        ASSERT_TRUE(put.isReady());
        ASSERT_TRUE(put.result().ok()) << key << ": " << put.result().error().toString();
    }
    auto closed = box->close();
    ASSERT_TRUE(closed.isReady() && closed.result().ok());
}

std::map<std::string, Json> expected(const Entries& entries)
{
    std::map<std::string, Json> out;
    for (const auto& [key, value] : entries) {
        out[key] = dump(value);
    }
    return out;
}

constexpr const char* kFolderVariable = "STORED_RECORDS_FOLDER";
constexpr const char* kBoxesVariable = "STORED_RECORDS_BOXES";
constexpr const char* kLinePrefix = "@@box ";

// Runs the second process over the folder and returns, per box, its entries by key.
std::map<std::string, std::map<std::string, Json>> reopenElsewhere(const QString& folder, const QStringList& boxes)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kFolderVariable), folder);
    env.insert(QString::fromLatin1(kBoxesVariable), boxes.join(QLatin1Char(',')));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=StoredRecordsSecondProcess.DISABLED_PrintBoxes")});
    EXPECT_TRUE(child.waitForFinished(stateWaitMs()));
    const QByteArray out = child.readAllStandardOutput();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString() << child.readAllStandardError().toStdString();

    std::map<std::string, std::map<std::string, Json>> boxesRead;
    for (const QByteArray& line : out.split('\n')) {
        if (!line.startsWith(kLinePrefix)) {
            continue;
        }
        const Json box = Json::parse(line.mid(int(qstrlen(kLinePrefix))).toStdString());
        auto& entries = boxesRead[box.at("box").get<std::string>()];
        for (const Json& entry : box.at("entries")) {
            entries[entry.at(0).get<std::string>()] = entry.at(1);
        }
    }
    return boxesRead;
}

}  // namespace

// The second process: opens each named box of the folder with the program's adapters and prints
// one line per box, {"box": name, "entries": [[key, canonical value], ...]}.
TEST(StoredRecordsSecondProcess, DISABLED_PrintBoxes)
{
    const char* folder = std::getenv(kFolderVariable);
    const char* boxes = std::getenv(kBoxesVariable);
    ASSERT_TRUE(folder && boxes);
    quarn::InlineScheduler scheduler;
    quarn::QuarnImpl store(scheduler);
    store.init(folder);
    ASSERT_TRUE(registerAppAdapters(store).ok());
    for (const QString& name : QString::fromUtf8(boxes).split(QLatin1Char(','))) {
        auto opened = store.openBox(name.toStdString());
        ASSERT_TRUE(opened.isReady());
        ASSERT_TRUE(opened.result().ok()) << opened.result().error().toString();
        Json entries = Json::array();
        for (const auto& [key, value] : opened.result().value()->toMap()) {
            entries.push_back(Json::array({key.toString(), dump(*value)}));
        }
        std::cout << kLinePrefix << Json{{"box", name.toStdString()}, {"entries", entries}}.dump() << std::endl;
    }
}

TEST(StoredRecordsRoundTrip, EveryRecordReadsBackEqualInANewProcess)
{
    ScratchDir dir;
    quarn::InlineScheduler scheduler;
    quarn::QuarnImpl store(scheduler);
    store.init(dir.path().toStdString());
    ASSERT_TRUE(registerAppAdapters(store).ok());

    const Entries records = recordEntries();
    const Entries focus = focusEntries();
    writeBox(store, kRecordsBox, records);
    writeBox(store, kFocusBox, focus);

    const auto read = reopenElsewhere(dir.path(), {QString::fromLatin1(kRecordsBox), QString::fromLatin1(kFocusBox)});
    ASSERT_EQ(read.size(), 2u);

    auto want = expected(records);
    // The credentials stay in the secure store: they never come back from the file.
    want["user"]["Scholar"]["username"] = nullptr;
    want["user"]["Scholar"]["password"] = nullptr;
    const auto& got = read.at(kRecordsBox);
    ASSERT_EQ(got.size(), want.size());
    for (const auto& [key, value] : want) {
        ASSERT_TRUE(got.count(key)) << key;
        EXPECT_EQ(got.at(key).dump(2), value.dump(2)) << key;
    }
    const auto wantFocus = expected(focus);
    // Box names are kept in lower case.
    const auto& gotFocus = read.at(kFocusBox);
    ASSERT_EQ(gotFocus.size(), wantFocus.size());
    for (const auto& [key, value] : wantFocus) {
        EXPECT_EQ(gotFocus.at(key).dump(2), value.dump(2)) << key;
    }
}

TEST(StoredRecordsRoundTrip, StudentRecordLeavesCredentialsOutOfTheFile)
{
    ScratchDir dir;
    quarn::InlineScheduler scheduler;
    quarn::QuarnImpl store(scheduler);
    store.init(dir.path().toStdString());
    ASSERT_TRUE(registerAppAdapters(store).ok());
    writeBox(store, "dbUser", {{"user", storedValue(fullScholar())}});

    QFile file(dir.file(QStringLiteral("dbuser.quarn")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_FALSE(bytes.contains("3210101234"));
    EXPECT_FALSE(bytes.contains(QStringLiteral("不该存下的密码").toUtf8()));
    EXPECT_FALSE(bytes.contains("\"username\""));
    // Chinese text is kept as UTF-8, not as escapes.
    EXPECT_TRUE(bytes.contains(QStringLiteral("程序设计").toUtf8()));

    const auto read = reopenElsewhere(dir.path(), {QStringLiteral("dbUser")});
    const Json& scholar = read.at("dbUser").at("user").at("Scholar");
    EXPECT_TRUE(scholar.at("username").is_null());
    EXPECT_TRUE(scholar.at("password").is_null());
    EXPECT_TRUE(scholar.at("isLoggedIn").get<bool>());
}
