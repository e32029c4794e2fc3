/*
 * Renders the diagnostics page over a made-up log and checks that something was drawn. LogWriter
 * builds the lines with its own clock, realisticLog() tells two refreshes with them, and the test
 * puts that text into the log service's buffer file before a page exists. writeScreen() then wraps
 * the page in a small QML file for each case, which renderScreenToPng turns into an image. The log
 * service and DesignKit are shared by the whole process, so the test changes them at the start and
 * puts them back at the end.
 */
#include "screen_render.h"

#include "design/design_kit.h"
#include "services/diagnostic_log_line.h"
#include "services/diagnostic_log_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Writes log lines the way the log service does, with a clock that moves between them.
class LogWriter {
public:
    explicit LogWriter(DateTime start) : m_now(start) {}
    // Moves the clock for the lines that follow and writes nothing itself. Like the other steps it
    // returns the writer, so calls can be chained in the order of the log.
    LogWriter& after(std::int64_t ms)
    {
        m_now = m_now.addMilliseconds(ms);
        return *this;
    }
    // An empty id is passed on as no id at all, for lines that belong to no refresh.
    LogWriter& line(const QString& id, const DiagnosticLogEvent& e, std::optional<RefreshOrigin> origin = std::nullopt)
    {
        m_lines << formatDiagnosticLogLine(e, m_now, id.isEmpty() ? std::nullopt : std::optional<QString>(id), origin);
        return *this;
    }
    LogWriter& request(const QString& id, const QString& module, const QString& url, int status)
    {
        return line(id, {.module = module, .operation = QStringLiteral("fetch"), .requestUri = QUrl(url), .statusCode = status});
    }
    // A module that answered: its start, one request with status 200, its finish.
    LogWriter& timed(const QString& id, const QString& module, std::int64_t ms)
    {
        line(id, {.module = module, .operation = QStringLiteral("moduleStart")});
        // The request falls in the middle of the module's time. The second step takes the rest
        // instead of another half, so odd times add up too: 851 is 425 and then 426.
        after(ms / 2);
        request(id, module, QStringLiteral("https://jwxt.kvu.edu.cn/api/") + QString::number(qHash(module) % 1000), 200);
        after(ms - ms / 2);
        return line(id, {.module = module, .operation = QStringLiteral("moduleFinish")});
    }
    // There is no newline after the last line; the test adds it when it fills the buffer file.
    QString text() const { return m_lines.join(u'\n'); }

private:
    DateTime m_now;
    QStringList m_lines;
};

// One refresh where every module answered, then one where the timetable came from its cache
// after throttling and the grades failed, with a lock wait between them.
QString realisticLog()
{
    // The ids are what ties the lines of one refresh together; each line of the first refresh
    // carries ok, each of the second bad.
    const QString ok = QStringLiteral("m3k2a9x1-4f2h7q");
    const QString bad = QStringLiteral("m3k3b0c7-1d9k2p");
    LogWriter w(DateTime::utc(2026, 3, 2, 0, 40, 12));
    w.line(ok, {.module = QStringLiteral("refresh"), .operation = QStringLiteral("start"), .message = QStringLiteral("完整刷新开始")},
           RefreshOrigin::foreground);
    w.after(120).request(ok, QStringLiteral("登录"), QStringLiteral("https://sso.kvu.edu.cn/login?ticket=ST-1234"), 302);
    const std::pair<const char*, int> modules[] = {{"校历", 240}, {"课表", 850}, {"考试", 420}, {"成绩", 1234},
                                                   {"主修", 610}, {"作业", 530}, {"实践", 980}};
    for (const auto& [name, ms] : modules) {
        w.after(30).timed(ok, QString::fromUtf8(name), ms);
    }
    // durationMs is written by hand and not taken from the clock, so changing the module times
    // above does not change it.
    w.after(40).line(ok, {.module = QStringLiteral("refresh"), .operation = QStringLiteral("finish"), .durationMs = 5420,
                          .message = QStringLiteral("完整刷新结束")});

    // Ten minutes later, and with an empty id, so that this line stands between the two refreshes
    // and belongs to neither.
    w.after(600000).line({}, {.module = QStringLiteral("refresh"), .operation = QStringLiteral("lockWait"),
                              .message = QStringLiteral("等待其他窗口释放账号文件锁")});
    w.after(800).line(bad, {.module = QStringLiteral("refresh"), .operation = QStringLiteral("start"),
                            .message = QStringLiteral("完整刷新开始")}, RefreshOrigin::background);
    w.after(90).timed(bad, QStringLiteral("校历"), 310);
    w.after(20).request(bad, QStringLiteral("课表"), QStringLiteral("https://jwxt.kvu.edu.cn/kbcx/query?xnm=2025&token=abc"), 921);
    w.after(15).line(bad, {.module = QStringLiteral("课表"), .operation = QStringLiteral("readCache"), .cacheUsed = true,
                           .message = QStringLiteral("使用缓存；缓存时间=2026-03-01T23:15:00.000Z")});
    w.after(20).request(bad, QStringLiteral("成绩"), QStringLiteral("https://jwxt.kvu.edu.cn/cjcx/query"), 921);
    // This is the only entry with a stack trace. The screen made by writeScreen() unfolds just the
    // findings that have one, so without it no details would be open in the images.
    w.after(1500).line(bad, {.module = QStringLiteral("成绩"), .operation = QStringLiteral("fetch"),
                             .requestUri = QUrl(QStringLiteral("https://jwxt.kvu.edu.cn/cjcx/query")), .retried = true,
                             .error = DiagnosticError{QStringLiteral("TimeoutException"), QStringLiteral("请求超时（15 秒）")},
                             .stackTrace = QStringLiteral("#0 HttpClient.send (http_client.cpp:211)\n#1 Pmek.grades (pmek.cpp:88)")});
    w.after(10).timed(bad, QStringLiteral("考试"), 460);
    w.after(10).timed(bad, QStringLiteral("主修"), 520);
    w.after(10).timed(bad, QStringLiteral("作业"), 390);
    w.after(10).timed(bad, QStringLiteral("实践"), 870);
    w.after(30).line(bad, {.module = QStringLiteral("refresh"), .operation = QStringLiteral("finish"), .durationMs = 3120,
                           .message = QStringLiteral("完整刷新结束")});
    return w.text();
}

// Writes a QML file that shows the page and acts on it once the log has been read. arg() replaces
// each %1, so mode 1 gives "if (1 !== 0) page.chooseMode(1)", while mode 0 leaves the page in the
// mode it starts with. Any other %1 added to the text would be replaced as well.
QString writeScreen(const QTemporaryDir& dir, const QString& name, int mode)
{
    const QString path = dir.filePath(name + QStringLiteral(".qml"));
    QFile file(path);
    // An EXPECT and not an ASSERT, because gtest's ASSERT macros return without a value and so
    // cannot be used in a function that returns a QString.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The newest report is open by itself; the render also opens the technical details of its
    // finding that has a stack, and its stack.
    file.write(QStringLiteral(
                   "import QtQuick\nimport Miravet\n"
                   "DiagnosticLogPage {\n"
                   "    id: page\n"
                   "    appVersion: \"1.5.0-miravet.1\"\n"
                   "    Connections {\n"
                   "        target: page.controller\n"
                   "        function onLogChanged() {\n"
                   "            const reports = page.controller.reports\n"
                   "            const issues = reports.length > 0 ? reports[0].issues : []\n"
                   "            for (let i = 0; i < issues.length; ++i) {\n"
                   "                if (issues[i].stack.length > 0) {\n"
                   "                    page.controller.toggleIssue(issues[i].id)\n"
                   "                    page.controller.toggleStack(issues[i].id)\n"
                   "                }\n"
                   "            }\n"
                   "            if (%1 !== 0) page.chooseMode(%1)\n"
                   "        }\n"
                   "    }\n"
                   "}\n")
                   .arg(mode)
                   .toUtf8());
    // Closing flushes the text, so the file is complete when the renderer loads it.
    file.close();
    return path;
}

}  // namespace

// The diagnostics page over a realistic log, readable and raw, light and dark. The PNGs land in
// <build>/screens for review; the checks pin what the log must produce on screen.
TEST(DiagnosticPageRender, RendersARealisticLog)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto& log = DiagnosticLogService::instance();
    // Drops whatever earlier tests in this process left in the service, so that the page shows
    // this log alone.
    log.resetForTesting();
    // The folders must be set before bufferFilePath() is asked for below, so that the log goes
    // into the temporary folder and not into the user's own.
    log.setFoldersForTesting(dir.filePath(QStringLiteral("tmp")), dir.filePath(QStringLiteral("docs")));
    // QFile does not create missing folders, so opening the buffer would fail without this.
    QDir().mkpath(QFileInfo(log.bufferFilePath()).absolutePath());
    QFile buffer(log.bufferFilePath());
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    buffer.write(realisticLog().toUtf8() + '\n');
    buffer.close();
    // With animations off, the image cannot catch a card halfway through unfolding.
    DesignKit::instance()->setAnimationsEnabled(false);

    struct Case {
        const char* name;
        int mode;
        bool dark;
    };
    const Case cases[] = {
        {"diagnostic_page_readable", 0, false},
        {"diagnostic_page_raw", 1, false},
        {"diagnostic_page_readable_dark", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString qml = writeScreen(dir, QString::fromLatin1(c.name), c.mode);
        QString error;
        const QString png = QDir(screenshotDir()).filePath(QString::fromLatin1(c.name) + QStringLiteral(".png"));
        const QImage image = renderScreenToPng(QUrl::fromLocalFile(qml), png, {QSize(920, 2300), c.dark, {}}, &error);
        ASSERT_FALSE(image.isNull()) << error.toStdString();
        // Not a blank page: the cards and texts put many colours on it.
        int differing = 0;
        // A point near the lower left corner stands for the background; it has to be free of cards
        // and text for the count to mean anything.
        const QColor background = image.pixelColor(5, image.height() - 5);
        // Every seventh pixel in both directions is enough: 920 × 2300 gives 132 × 329 = 43428
        // samples, so more than 2000 differing ones means that about 5 % of the page is drawn on.
        for (int y = 0; y < image.height(); y += 7)
            for (int x = 0; x < image.width(); x += 7)
                differing += image.pixelColor(x, y) != background;
        EXPECT_GT(differing, 2000);
    }
    DesignKit::instance()->setAnimationsEnabled(true);
    log.setFoldersForTesting({}, {});
    log.resetForTesting();
}
