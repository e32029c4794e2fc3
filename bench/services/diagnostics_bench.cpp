// Diagnostics on the path of every event: sanitising and reading log lines, recording one event,
// and parsing the 2000 recent lines the diagnostics page and the export parse each time.
#include "services/diagnostic_log_entry.h"
#include "services/diagnostic_log_line.h"
#include "services/diagnostic_log_service.h"
#include "services/diagnostic_report_parser.h"
#include "utils/diagnostic_sanitizer.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// 2000 lines as a refresh-heavy session writes them: starts, HTTP requests with addresses,
// cache reads, results and finishes, spread over 50 refreshes.
QStringList typicalLines()
{
    static const QStringList modules = {QStringLiteral("校历"), QStringLiteral("课表"), QStringLiteral("考试"), QStringLiteral("成绩"),
                                        QStringLiteral("主修"), QStringLiteral("作业"), QStringLiteral("实践")};
    QStringList lines;
    // The clock starts at a fixed UTC instant and not at the current time, so repeated calls build
    // lines with the same timestamps.
    DateTime t = DateTime::utc(2026, 3, 2, 1, 0, 0);
    int run = 0;
    // One pass offers 23 events: a start, three for each of the seven modules, and a finish. 86
    // passes give 1978 lines, so the 87th fills the last 22 places and its finish event is
    // dropped.
    while (lines.size() < 2000) {
        // The counter is written in base 36, padded to three digits: 0 gives "000", 35 gives
        // "00z", 36 gives "010". It is incremented here, so the events below already see the next
        // value: the pass with id part "000" requests "/api/1".
        const QString id = QStringLiteral("hg9nt6p%1-553e0x").arg(run++, 3, 36, QLatin1Char('0'));
        auto add = [&](const DiagnosticLogEvent& e) {
            // Time moves on before the size check, so the first line is stamped 137 ms after the
            // start.
            t = t.addMilliseconds(137);
            if (lines.size() < 2000)
                lines << formatDiagnosticLogLine(e, t, id, RefreshOrigin::foreground);
        };
        add({.module = QStringLiteral("refresh"), .operation = QStringLiteral("start"), .message = QStringLiteral("完整刷新开始")});
        for (const QString& m : modules) {
            add({.module = m, .operation = QStringLiteral("request"),
                 .requestUri = QUrl(QStringLiteral("https://jw.example.edu.cn/api/%1?ticket=ST-123&t=1772414130").arg(run)),
                 .statusCode = 200, .contentType = QStringLiteral("application/json;charset=UTF-8"), .durationMs = 240});
            add({.module = m, .operation = QStringLiteral("readCache"), .cacheUsed = true,
                 .message = QStringLiteral("使用缓存；缓存时间=2026-03-01T08:00:00.000Z")});
            add({.module = m, .operation = QStringLiteral("result"),
                 .message = QStringLiteral("%1 获取成功，共 %2 条，学号 2021123456").arg(m).arg(run)});
        }
        add({.module = QStringLiteral("refresh"), .operation = QStringLiteral("finish"), .durationMs = 3120,
             .message = QStringLiteral("完整刷新结束")});
    }
    return lines;
}

void BM_SanitiseAndRead2000Lines(benchmark::State& state)
{
    const QStringList lines = typicalLines();
    for (auto _ : state) {
        int entries = 0;
        for (const QString& line : lines) {
            // The sanitised text is discarded and the parser below gets the raw line, so the two
            // costs add up without one feeding the other.
            benchmark::DoNotOptimize(sanitizeDiagnosticText(line));
            entries += DiagnosticLogEntry::tryParse(line).has_value();
        }
        benchmark::DoNotOptimize(entries);
    }
}
BENCHMARK(BM_SanitiseAndRead2000Lines)->Unit(benchmark::kMillisecond);

void BM_Parse2000LineLog(benchmark::State& state)
{
    // Joined outside the loop, so only the parsing is timed.
    const QString text = typicalLines().join(u'\n');
    for (auto _ : state)
        benchmark::DoNotOptimize(DiagnosticReportParser::parse(text));
}
BENCHMARK(BM_Parse2000LineLog)->Unit(benchmark::kMillisecond);

void BM_RecordTypicalLine(benchmark::State& state)
{
    QTemporaryDir dir;
    auto& log = DiagnosticLogService::instance();
    log.setFoldersForTesting(dir.filePath(QStringLiteral("tmp")), dir.filePath(QStringLiteral("docs")));
    // Built once, so parsing the address is not part of the cost of a record.
    const QUrl url(QStringLiteral("https://jw.example.edu.cn/api/grades?ticket=ST-123"));
    int n = 0;
    for (auto _ : state) {
        log.record({.module = QStringLiteral("成绩"), .operation = QStringLiteral("request"), .requestUri = url,
                    .statusCode = 200, .contentType = QStringLiteral("application/json"), .durationMs = 240,
                    .message = QStringLiteral("成绩获取成功，共 12 条")});
        // The file append happens on the next event-loop turn; count it in, every 64 records.
        if (++n % 64 == 0)
            log.flush();
    }
    // Covers the records left after the last multiple of 64: 100 iterations would leave 36. It
    // must run while the folders still point into the temporary directory.
    log.flush();
    // The service is a shared instance, while the directory is deleted when this function returns,
    // so its paths are replaced first.
    log.setFoldersForTesting(QString(), QString());
}
BENCHMARK(BM_RecordTypicalLine)->Unit(benchmark::kMicrosecond);

}  // namespace

#ifndef MIRAVET_BENCHMARK_BUNDLE
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
#endif
