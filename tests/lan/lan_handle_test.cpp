// The server's answers as a function of one parsed request and its caller's address: every row
// of the protocol's failure table and its edge cases, with the exact status, headers and body.
#include "common/diagnostic_log_scope.h"
#include "lan_fixture.h"

#include "mod/sync/lan_proof.h"

#include "database/secret_table.h"

#include "model/task_attachment_path.h"
#include "utils/json.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Calls the LAN server's request handler in process and checks its replies; no request goes over a
// socket. The fixture starts the server on a loopback network and pairs once. The tests then build
// requests from wire text with make(), pass them to handle() with a caller address of their
// choice, and compare status, headers and body. The profile supplies the tasks, settings and
// attachment folder that the server reads and changes. A request shows that it is paired either by
// the bare token header or by a session and checksums made with LanProof.
const QByteArray kJson = "application/json; charset=utf-8";
// In the failure table plain text goes with refused callers and with requests that match no route;
// refusals that carry an "error" field are JSON.
const QByteArray kText = "text/plain; charset=utf-8";

// gtest builds a new fixture for each test, but LanSyncServer is one instance for the whole
// process, so its state has to be cleared on both sides of a test.
class LanHandleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset comes first because the shared server may still hold state from an earlier
        // test. The network is installed before start() so that the server comes up on the
        // loopback one.
        LanSyncServer::instance().resetForTests();
        LanNetwork::install(&network);
        runSync(LanSyncServer::instance().start());
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a
        // server that is not up.
        ASSERT_TRUE(LanSyncServer::instance().isRunning());
        // Pairing goes through the handler itself, so the token is one the server handed out and
        // knows, not a value planted by the test.
        const LanReply paired = handle(post("/pair", "{\"code\": \"" + code() + "\"}"));
        ASSERT_EQ(paired.status, 200);
        token = QByteArray::fromStdString(Json::parse(paired.body.toStdString())["token"].get<std::string>());
    }
    void TearDown() override
    {
        // The server is reset while its network is still installed, and the pointer is taken out
        // before the fixture's network member is destroyed.
        LanSyncServer::instance().resetForTests();
        LanNetwork::install(nullptr);
    }

    // Asked of the server at each call. The code is digits only, so the tests can paste it into
    // JSON without escaping.
    static QByteArray code() { return LanSyncServer::instance().pairingCode().toUtf8(); }

    // Sends the text of a request through the real parser, so path, query and headers are split as
    // they would be for a network client. The target must already be percent-encoded, and headers
    // are written exactly as given.
    static LanHttpRequest make(const QByteArray& method, const QByteArray& target, QByteArray body = {},
                               QList<QPair<QByteArray, QByteArray>> headers = {})
    {
        LanHttpParser parser;
        QByteArray wire = method + ' ' + target + " HTTP/1.1\r\n";
        for (const auto& h : headers) {
            wire += h.first + ": " + h.second + "\r\n";
        }
        // The length is written even for an empty body, as 0, so the parser always knows where the
        // request ends.
        wire += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        parser.feed(wire);
        // The parser stops once the head is read and takes the body only when told to; without
        // this call the request would not be complete.
        parser.readBody();
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function must
        // return a request.
        EXPECT_EQ(parser.state(), LanHttpParser::State::Complete) << target.toStdString();
        return parser.takeRequest();
    }
    static LanHttpRequest post(const QByteArray& target, QByteArray body) { return make("POST", target, std::move(body)); }

    // Runs the handler's coroutine to its end and gives its reply. The default caller is a private
    // address; an empty string makes a null QHostAddress, which is how the tests express an
    // unknown caller.
    static LanReply handle(LanHttpRequest request, const char* caller = "192.168.1.9")
    {
        return runSync(LanSyncServer::instance()._handle(std::move(request), QHostAddress(QString::fromLatin1(caller))));
    }

    // Members are destroyed in reverse order, so the profile outlasts the network and the token.
    // TearDown has already detached the server from both by then.
    LanProfile profile;
    LoopbackNetwork network;
    QByteArray token;
};

TEST_F(LanHandleTest, FailureTableAndEdgeCases)
{
    const QByteArray unauthorized = R"({"ok":false,"error":"未配对或配对已失效，请重新输入配对码"})";
    // The declared length is raised after parsing, one byte past the limit, while the body stays
    // empty. The 413 therefore has to come from the announced size, and the test needs no 64 MiB
    // of memory.
    LanHttpRequest huge = make("POST", "/bundle", {}, {{"X-Lan-Token", token}});
    huge.contentLength = LanSyncServer::kMaxBodyBytes + 1;
    LanHttpRequest largePair = make("POST", "/pair");
    largePair.contentLength = LanSyncServer::kMaxPairBodyBytes + 1;
    const QList<QPair<QByteArray, QByteArray>> withToken = {{"X-Lan-Token", token}};

    const struct Row {
        const char* name;
        LanHttpRequest request;
        const char* caller;
        int status;
        // Left empty for the 204 row: a null and an empty QByteArray compare equal, so that row
        // expects no content type.
        QByteArray contentType;
        QByteArray body;
    } rows[] = {
        {"public caller, page", make("GET", "/"), "203.0.113.5", 403, kText, "仅限局域网访问"},
        {"public caller with a token", make("GET", "/meta", {}, withToken), "8.8.8.8", 403, kText, "仅限局域网访问"},
        {"unknown caller", make("GET", "/"), "", 403, kText, "仅限局域网访问"},
        {"172.32.0.5 is public", make("GET", "/index.html"), "172.32.0.5", 403, kText, "仅限局域网访问"},
        {"foreign Host name", make("GET", "/", {}, {{"Host", "evil.example:8686"}}), "192.168.1.9", 403, kText,
         "仅限局域网访问"},
        {"favicon", make("GET", "/favicon.ico"), "192.168.1.9", 204, {}, {}},
        {"GET /pair", make("GET", "/pair"), "192.168.1.9", 404, kText, "not found"},
        {"empty code", post("/pair", {}), "192.168.1.9", 403, kJson, R"({"ok":false,"error":"配对码不对"})"},
        {"code in a list", post("/pair", "[\"" + code() + "\"]"), "192.168.1.9", 403, kJson,
         R"({"ok":false,"error":"配对码不对"})"},
        {"pair body not JSON", post("/pair", "{"), "192.168.1.9", 400, kJson, R"({"ok":false,"error":"请求体不是合法 JSON"})"},
        {"pair body not UTF-8", post("/pair", "{\"code\":\"\xff\"}"), "192.168.1.9", 400, kJson,
         R"({"ok":false,"error":"请求体不是合法 JSON"})"},
        {"pair body over 64 KiB", largePair, "192.168.1.9", 413, kJson, R"({"ok":false,"error":"数据太大"})"},
        {"bundle without token", make("GET", "/bundle"), "192.168.1.9", 401, kJson, unauthorized},
        {"bundle with a wrong token", make("GET", "/bundle", {}, {{"X-Lan-Token", "0011223344556677"}}), "192.168.1.9", 401,
         kJson, unauthorized},
        {"bundle with an empty token", make("GET", "/bundle", {}, {{"X-Lan-Token", ""}}), "192.168.1.9", 401, kJson,
         unauthorized},
        {"PUT bundle without token", make("PUT", "/bundle"), "192.168.1.9", 401, kJson, unauthorized},
        {"PUT bundle with token", make("PUT", "/bundle", {}, withToken), "192.168.1.9", 404, kText, "not found"},
        {"posted bundle of another format", make("POST", "/bundle", R"({"format":"other"})", withToken), "192.168.1.9", 400,
         kJson, R"({"ok":false,"error":"数据格式不对，不是 Miravet 的备份"})"},
        {"posted bundle not JSON", make("POST", "/bundle", "nope", withToken), "192.168.1.9", 400, kJson,
         R"({"ok":false,"error":"数据格式不对，不是 Miravet 的备份"})"},
        {"posted bundle not UTF-8", make("POST", "/bundle", "{\"format\":\"\xc3\"}", withToken), "192.168.1.9", 400, kJson,
         R"({"ok":false,"error":"请求体不是合法 JSON"})"},
        {"body over 64 MiB", huge, "192.168.1.9", 413, kJson, R"({"ok":false,"error":"数据太大"})"},
        {"POST /file without path", make("POST", "/file", {}, withToken), "192.168.1.9", 400, kJson,
         R"({"ok":false,"error":"缺少 path"})"},
        {"PUT /file", make("PUT", "/file?path=%2Fx", {}, withToken), "192.168.1.9", 404, kText, "not found"},
        {"file without token", make("GET", "/file?path=%2Fx"), "192.168.1.9", 401, kJson, unauthorized},
        {"file without path", make("GET", "/file", {}, withToken), "192.168.1.9", 400, kJson,
         R"({"ok":false,"error":"缺少 path"})"},
        {"file with an empty path", make("GET", "/file?path=", {}, withToken), "192.168.1.9", 400, kJson,
         R"({"ok":false,"error":"缺少 path"})"},
        {"file outside the folder", make("GET", "/file?path=%2Fetc%2Fpasswd", {}, withToken), "192.168.1.9", 403, kJson,
         R"({"ok":false,"error":"只能取应用自己目录里的文件"})"},
        {"meta without token", make("GET", "/meta"), "192.168.1.9", 401, kJson, unauthorized},
        {"POST /meta", make("POST", "/meta", {}, withToken), "192.168.1.9", 404, kText, "not found"},
        {"path compared exactly", make("GET", "/Bundle", {}, withToken), "192.168.1.9", 404, kText, "not found"},
        {"method compared exactly", make("get", "/meta", {}, withToken), "192.168.1.9", 404, kText, "not found"},
        {"unknown path", make("GET", "/etc", {}, withToken), "192.168.1.9", 404, kText, "not found"},
    };
    // One server answers all rows in turn, so a row must not depend on being the first request
    // after pairing.
    for (const Row& row : rows) {
        const LanReply reply = handle(row.request, row.caller);
        SCOPED_TRACE(row.name);
        EXPECT_EQ(reply.status, row.status);
        EXPECT_EQ(reply.header("Content-Type"), row.contentType);
        EXPECT_EQ(reply.header("Cache-Control"), QByteArray("no-store"));
        EXPECT_EQ(reply.body, row.body);
        // Without this header a browser does not let a page from another origin read the reply, so
        // it must be absent from successes and refusals alike.
        EXPECT_FALSE(reply.hasHeader("Access-Control-Allow-Origin"));
    }
}

TEST_F(LanHandleTest, TheBundleReplyCarriesNoSecret)
{
    fillEverySecret(profile.run);
    // A task with a known name shows that the reply is a real bundle; an empty one would pass the
    // search for secrets without proving anything.
    profile.setTasks({taskNamed(QStringLiteral("t1"))});
    const LanReply reply = handle(make("GET", "/bundle", {}, {{"X-Lan-Token", token}}));
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    ASSERT_TRUE(reply.body.contains("t1"));
    // Guards the next check: if the secure store had not been filled, finding no secret in the
    // reply would mean nothing.
    EXPECT_GE(profile.run.secure->entries().size(), 8);
    EXPECT_EQ(secretsFoundIn(reply.body, profile.run), QStringList());
    clearAiSecrets();
}

TEST_F(LanHandleTest, PreflightFromAnyCallerWithoutAllowOrigin)
{
    for (const char* caller : {"203.0.113.5", "192.168.1.9", ""}) {
        const LanReply reply = handle(make("OPTIONS", "/bundle", {}, {{"Host", "evil.example"}}), caller);
        EXPECT_EQ(reply.status, 204);
        EXPECT_TRUE(reply.body.isEmpty());
        EXPECT_EQ(reply.header("Access-Control-Allow-Methods"), QByteArray("GET, POST, OPTIONS"));
        EXPECT_EQ(reply.header("Access-Control-Allow-Headers"), QByteArray("Content-Type, X-Lan-Token"));
        EXPECT_FALSE(reply.hasHeader("Access-Control-Allow-Origin"));
    }
}

TEST_F(LanHandleTest, PairingGivesDistinctTokensAndTheCodeStays)
{
    const QString before = LanSyncServer::instance().pairingCode();
    // Spaces around the code are ignored, as they would come from typing or pasting.
    const LanReply a = handle(post("/pair", "{\"code\": \"  " + code() + " \"}"));
    // The code goes as a bare JSON number, for example {"code": 482913}. This works because the
    // code never starts with 0, which JSON does not allow in a number; the pattern checked below
    // keeps that rule.
    const LanReply b = handle(post("/pair", "{\"code\": " + code() + "}"), "10.0.0.3");
    ASSERT_EQ(a.status, 200);
    ASSERT_EQ(b.status, 200);
    EXPECT_EQ(a.header("Content-Type"), kJson);
    const QString ta = QString::fromStdString(Json::parse(a.body.toStdString())["token"].get<std::string>());
    const QString tb = QString::fromStdString(Json::parse(b.body.toStdString())["token"].get<std::string>());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{16}$")).match(ta).hasMatch()) << ta.toStdString();
    EXPECT_NE(ta, tb);
    // Pairing does not use the code up, so several devices can pair with the one shown.
    EXPECT_EQ(LanSyncServer::instance().pairingCode(), before);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[1-9][0-9]{5}$")).match(before).hasMatch());
    for (const QString& t : {ta, tb}) {
        // Both tokens are tried after both pairings, which shows that the second did not replace
        // the first.
        EXPECT_EQ(handle(make("GET", "/meta", {}, {{"X-Lan-Token", t.toUtf8()}})).status, 200);
    }
}

TEST_F(LanHandleTest, MetaBeforeAnyBundle)
{
    const LanReply reply = handle(make("GET", "/meta", {}, {{"X-Lan-Token", token}}));
    ASSERT_EQ(reply.status, 200);
    const QString device = profile.run.db->getDeviceId();
    // The whole body is compared as text, so key order and spacing count too. Before any sync the
    // time is null but the peer's id is an empty string, and the reminder fields hold the
    // profile's starting values.
    EXPECT_EQ(reply.body, QStringLiteral(R"({"ok":true,"device":"%1","lastSyncAt":null,"lastSyncDeviceId":"","reminderMode":0,"reminderLeadMinutes":30})")
                              .arg(device)
                              .toUtf8());
}

// A failure of this device while it answers reaches the caller as a sentence of the program's
// own; what failed is in this device's diagnostic log.
TEST_F(LanHandleTest, AFailureWhileAnsweringIsASentenceAndItsDetailIsLogged)
{
    DiagnosticLogScope log;
    // Takes away an object the bundle needs, so that the handler throws while it is answering an
    // otherwise valid request.
    Locator::remove<TaskList>(SharedTags::taskList);
    const LanReply r = handle(make("GET", "/bundle", {}, {{"X-Lan-Token", token}}));
    // Put back before any check, so that a failed one cannot leave the list missing. The deleter
    // does nothing because the profile owns the list; a normal shared_ptr would delete a member.
    Locator::put(std::shared_ptr<TaskList>(&profile.list, [](TaskList*) {}), SharedTags::taskList);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, QStringLiteral(R"({"ok":false,"error":"这台设备处理请求时出了意外的问题，请稍后再试"})").toUtf8());
    const QStringList lines = log.linesOf(QStringLiteral("LAN"));
    // Must be fatal: first() below may not be called on an empty list.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().contains(QStringLiteral("| exceptionType=Locator::NotFound |"))) << lines.first().toStdString();
}

// A paired device sends a file for an attachment record here: only with a token, only for a path
// the records hold, only under the record's file name inside the attachment folder, never over a
// file already there, and bounded as every body is.
TEST_F(LanHandleTest, TakesFilesOnlyForRecordedPathsIntoTheAttachmentFolder)
{
    // One path in Unix style and one in Windows style: the file name has to be found after either
    // separator, whatever system the server runs on.
    const QString peerTaskFile = QStringLiteral("/home/peer/.local/share/Miravet/task_attachments/100_作业.pdf");
    const QString peerStepFile = QStringLiteral("C:\\Users\\peer\\Documents\\task_attachments\\200_b.pdf");
    // Records a peer may have pushed with paths that lead out of a folder.
    const QStringList hostile = {QStringLiteral("../x"), QStringLiteral("/srv/a/../../x"), QStringLiteral("..\\x"),
                                 QStringLiteral("C:\\Users\\peer\\..\\..\\x"), QStringLiteral("/a/./x"), QStringLiteral("/a/")};
    // The hostile paths are put into the records on purpose. They then pass the check that a
    // record holds them, and only the check of the path itself can refuse them.
    Task task = taskNamed(QStringLiteral("t1"));
    task.attachments.append(TaskAttachment::make(QStringLiteral("作业.pdf"), peerTaskFile, 3));
    for (const QString& p : hostile) {
        task.attachments.append(TaskAttachment::make(QStringLiteral("x"), p, 3));
    }
    SubTask step(QStringLiteral("步骤"), QString(), QString(), std::nullopt, std::nullopt);
    step.attachments.append(TaskAttachment::make(QStringLiteral("b.pdf"), peerStepFile, 3));
    task.subtasks.append(step);
    profile.setTasks({task});

    const auto send = [](const QString& path, const QByteArray& body, const QByteArray& withToken) {
        // Percent-encoding turns "../x" into "..%2Fx" and a backslash into %5C, so the path
        // travels as one query value and the server sees it whole after decoding.
        const QByteArray target = "/file?path=" + QUrl::toPercentEncoding(path);
        QList<QPair<QByteArray, QByteArray>> headers;
        // A null token leaves the header out, while an empty one sends it with no value. The "no
        // token" and "empty token" rows rely on this difference.
        if (!withToken.isNull()) {
            headers.append({"X-Lan-Token", withToken});
        }
        return handle(make("POST", target, body, headers));
    };
    // Token and path are both good here, so only the announced length can cause the refusal.
    LanHttpRequest huge = make("POST", "/file?path=" + QUrl::toPercentEncoding(peerTaskFile), {}, {{"X-Lan-Token", token}});
    huge.contentLength = LanSyncServer::kMaxBodyBytes + 1;

    const QByteArray unauthorized = R"({"ok":false,"error":"未配对或配对已失效，请重新输入配对码"})";
    const QByteArray notRecorded = R"({"ok":false,"error":"记录里没有这个附件"})";
    const QByteArray outside = R"({"ok":false,"error":"只能传到应用自己目录里"})";
    // Unlike the row in the failure table, this one holds the reply: the requests are sent while
    // the list is being built, before the first check runs.
    struct Row {
        QString name;
        LanReply reply;
        int status;
        QByteArray body;
    };
    std::vector<Row> rows = {
        {QStringLiteral("no token"), send(peerTaskFile, "abc", QByteArray()), 401, unauthorized},
        {QStringLiteral("empty token"), send(peerTaskFile, "abc", QByteArray("")), 401, unauthorized},
        {QStringLiteral("wrong token"), send(peerTaskFile, "abc", "0011223344556677"), 401, unauthorized},
        {QStringLiteral("no path"), send(QString(), "abc", token), 400, R"({"ok":false,"error":"缺少 path"})"},
        {QStringLiteral("a path no record holds"), send(QStringLiteral("/home/peer/task_attachments/999_c.pdf"), "abc", token), 403,
         notRecorded},
        {QStringLiteral("an absolute path no record holds"), send(QStringLiteral("/etc/passwd"), "abc", token), 403, notRecorded},
        {QStringLiteral("over the body limit"), handle(huge), 413, R"({"ok":false,"error":"数据太大"})"},
    };
    // These get the "outside" answer where /etc/passwd got "not recorded", which shows that the
    // records are consulted before the shape of the path.
    for (const QString& p : hostile) {
        rows.push_back({QStringLiteral("recorded ") + p, send(p, "abc", token), 403, outside});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        EXPECT_EQ(row.reply.status, row.status);
        EXPECT_EQ(row.reply.body, row.body);
    }
    const QDir folder(profile.attachmentFolder());
    // Hidden and system entries are listed too, so a temporary file left by a refused upload would
    // show up.
    EXPECT_EQ(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System), QStringList());

    // Recorded paths: the file goes in under the record's name, where the record opens it.
    EXPECT_EQ(send(peerTaskFile, "abc", token).status, 200);
    EXPECT_EQ(send(peerStepFile, "def", token).status, 200);
    // A second copy leaves the first as it is.
    EXPECT_EQ(send(peerTaskFile, "changed", token).status, 200);
    // The repeated upload was answered with 200 yet added no entry, not even under a changed name.
    // The listing is sorted by name, so the order is fixed.
    EXPECT_EQ(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
              (QStringList{QStringLiteral("100_作业.pdf"), QStringLiteral("200_b.pdf")}));
    // The records still hold the peer's paths, and resolving them must lead to the files stored
    // here. Reading "abc" and not "changed" shows that the first copy was kept.
    for (const auto& [path, bytes] : {std::pair{peerTaskFile, QByteArray("abc")}, std::pair{peerStepFile, QByteArray("def")}}) {
        const std::optional<QString> opened = resolveTaskAttachmentPath(path);
        ASSERT_TRUE(opened) << path.toStdString();
        QFile file(*opened);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), bytes);
        // Attachments are private to the user, so neither group nor others may have read
        // permission.
        EXPECT_EQ(int(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther)), 0);
    }
    // Nothing anywhere else in the home is named like what the refused requests carried.
    QStringList strays;
    // Searches the whole home, since a path that escaped could have ended in a folder no other
    // check looks at.
    QDirIterator it(profile.home.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        if (info.fileName() == QLatin1String("x") || info.fileName() == QLatin1String("passwd") ||
            info.fileName() == QLatin1String("999_c.pdf")) {
            strays << info.filePath();
        }
    }
    EXPECT_EQ(strays, QStringList());
    // The walk above covers only what lies inside the home, so the place one level up, where a
    // "../x" could land, is checked apart.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(profile.home.path()).absolutePath() + QStringLiteral("/x")));
}

// After a merge the server names the files its records hold and it lacks: the client sends those.
TEST_F(LanHandleTest, PushAnswerNamesTheFilesMissingHere)
{
    // One attachment exists here and hangs on the task; the other exists only at the peer and
    // hangs on a subtask. The answer must leave out the first and still find the second.
    const QString present = LanProfile::writeFile(profile.attachmentFolder() + QStringLiteral("/1_here.txt"), "x");
    Task task = taskNamed(QStringLiteral("t1"));
    task.attachments.append(TaskAttachment::make(QStringLiteral("here.txt"), present, 1));
    SubTask step(QStringLiteral("步骤"), QString(), QString(), std::nullopt, std::nullopt);
    step.attachments.append(TaskAttachment::make(QStringLiteral("there.txt"), QStringLiteral("/home/peer/task_attachments/2_there.txt"), 1));
    task.subtasks.append(step);
    profile.setTasks({task});
    const LanReply bundle = handle(make("GET", "/bundle", {}, {{"X-Lan-Token", token}}));
    ASSERT_EQ(bundle.status, 200);
    // The server's own bundle is posted back, so the merge brings no new records and the missing
    // file comes from what was already held here.
    const LanReply merged = handle(make("POST", "/bundle", bundle.body, {{"X-Lan-Token", token}}));
    ASSERT_EQ(merged.status, 200) << merged.body.toStdString();
    const Json answer = Json::parse(merged.body.toStdString());
    ASSERT_TRUE(answer.contains("missingFiles"));
    // The path is given exactly as the record has it, because the client sends the file to /file
    // under that same string.
    EXPECT_EQ(answer["missingFiles"], Json::array({"/home/peer/task_attachments/2_there.txt"}));
}

// A paired device of this build proves its token instead of sending it: a greeting gets a
// one-use session and the server's proof over the device's nonce; the request that spends it is
// answered with a proof over its answer's bytes. A greeting without the token's key, a session
// spent or never handed out, a checksum over another request, and a body that is not the one the
// checksum covers are refused; the answers carry no proof of a token the caller did not show.
TEST_F(LanHandleTest, ADeviceProvesItsTokenAndTheAnswersProveTheServers)
{
    const QByteArray key = LanProof::key(QString::fromLatin1(token));
    // One nonce serves the whole test, so the proofs below differ only by session, status and
    // body.
    const QByteArray nonce = LanProof::newNonce();
    const auto greet = [&](const QByteArray& withKey) {
        return handle(make("GET", "/hello", {}, {{"X-Lan-Nonce", nonce}, {"X-Lan-Auth", LanProof::helloAuth(withKey, nonce)}}));
    };
    // Works out the proof the server should have sent. It covers the status and the hash of the
    // body as well as nonce and session, so a change to any of them makes the comparison fail.
    const auto proofHolds = [&](const LanReply& r, const QByteArray& session) {
        return r.header(LanProof::kProofHeader) ==
               LanProof::replyProof(key, nonce, session, r.status, LanProof::sha256Hex(r.body));
    };
    const auto newSession = [&] {
        const LanReply hello = greet(key);
        EXPECT_EQ(hello.status, 200);
        // The greeting's proof is made with an empty session, since the caller learns the session
        // only from the body that this proof covers.
        EXPECT_TRUE(proofHolds(hello, {}));
        return QByteArray::fromStdString(Json::parse(hello.body.toStdString()).value("session", std::string()));
    };
    // The body sent and the body signed are separate arguments, so a test can act out a body
    // changed on its way. Passing the same value for both gives a proper request.
    const auto proving = [&](const QByteArray& session, const QByteArray& method, const QByteArray& target, const QByteArray& body,
                             const QByteArray& signedBody) {
        const QByteArray hash = LanProof::sha256Hex(signedBody);
        return make(method, target, body,
                    {{"X-Lan-Session", session},
                     {"X-Lan-Nonce", nonce},
                     {"X-Lan-Body-Sha256", hash},
                     {"X-Lan-Auth", LanProof::requestAuth(key, session, nonce, method, target, hash)}});
    };

    // The key comes from a token of the right form that this server never gave out, so it is the
    // pairing that fails and not the format.
    const LanReply stranger = greet(LanProof::key(QStringLiteral("0123456789abcdef")));
    EXPECT_EQ(stranger.status, 401);
    EXPECT_FALSE(stranger.hasHeader(LanProof::kProofHeader));

    const QByteArray session = newSession();
    // Also catches a greeting without a session, for which newSession() returns an empty value.
    ASSERT_EQ(session.size(), 64);
    const LanReply served = handle(proving(session, "GET", "/bundle", {}, {}));
    EXPECT_EQ(served.status, 200);
    EXPECT_TRUE(proofHolds(served, session));
    EXPECT_EQ(handle(proving(session, "GET", "/bundle", {}, {})).status, 401) << "a session serves one request";
    EXPECT_EQ(handle(proving("never-handed-out", "GET", "/bundle", {}, {})).status, 401);

    // Takes a fresh session, so the 401 cannot come from one already spent. Target and path are
    // both changed because the parser had filled in both from the signed request line.
    LanHttpRequest otherTarget = proving(newSession(), "GET", "/meta", {}, {});
    otherTarget.target = "/bundle";
    otherTarget.path = "/bundle";
    EXPECT_EQ(handle(otherTarget).status, 401) << "the checksum covers the request it was made for";

    const QByteArray session2 = newSession();
    // The two bodies have the same length, 14 bytes, so only the hash tells them apart. Session
    // and checksum are in order, which means the caller has shown the token: the refusal is a 400
    // and carries a proof.
    const LanReply changed = handle(proving(session2, "POST", "/bundle", "{\"format\":\"x\"}", "{\"format\":\"y\"}"));
    EXPECT_EQ(changed.status, 400);
    EXPECT_TRUE(proofHolds(changed, session2));

    // A file: its proof covers the bytes that go out.
    const QString path = LanProfile::writeFile(profile.attachmentFolder() + QStringLiteral("/1_a.txt"), "file bytes");
    // The same encoded string goes into the request line and into the checksum, which covers the
    // query along with the path.
    const QByteArray target = "/file?path=" + QUrl::toPercentEncoding(path);
    const QByteArray session3 = newSession();
    const LanReply file = handle(proving(session3, "GET", target, {}, {}));
    ASSERT_EQ(file.status, 200);
    ASSERT_TRUE(file.isFile());
    // proofHolds() hashes the reply's body, which does not serve for a file reply, so the proof is
    // worked out here from the known content.
    EXPECT_EQ(file.header(LanProof::kProofHeader),
              LanProof::replyProof(key, nonce, session3, 200, LanProof::sha256Hex("file bytes")));
}

}  // namespace
