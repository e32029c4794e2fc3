/*
 * Pins the one-line log format in both directions. An event becomes a time followed by "key=value"
 * fields joined with " | ", and DiagnosticLogEntry reads such a line back into typed values. The
 * golden lines fix key order and defaults, the round trip ties writer and reader together, and the
 * reading rules cover lines the writer would not produce, such as hand-edited ones. A change to a
 * key or to the escaping therefore has to be made on both sides.
 */
#include "services/diagnostic_log_entry.h"
#include "services/diagnostic_log_line.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Has microseconds that are not zero, so the round trip would notice a reader or writer that stops
// at milliseconds.
const DateTime kTime = DateTime::utc(2026, 3, 2, 1, 15, 30, 123, 456);

}  // namespace

TEST(DiagnosticLogLineTest, GoldenLines)
{
    // Unset fields are still written, in fixed order: "-" for missing text and numbers, "false"
    // for the flags and "info" for the level.
    EXPECT_EQ(formatDiagnosticLogLine({.module = QStringLiteral("refresh"), .operation = QStringLiteral("start"),
                                       .message = QStringLiteral("完整刷新开始")},
                                      kTime, QStringLiteral("hg9nt6p5mo-553e0x"), RefreshOrigin::foreground),
              QStringLiteral("2026-03-02T01:15:30.123456Z | level=info | refreshId=hg9nt6p5mo-553e0x | "
                             "relatedRefreshId=- | source=foreground | module=refresh | operation=start | url=- | "
                             "status=- | contentType=- | location=- | durationMs=- | relogged=false | retried=false | "
                             "cacheUsed=false | exceptionType=- | exception=- | message=完整刷新开始 | stack=-"));

    // Outside any refresh, no message, an error without stack, a zero duration, every other field.
    const DiagnosticLogEvent full{
        .module = QStringLiteral("课表"),
        .operation = QStringLiteral("fetch"),
        .level = VelkaroLogLevel::warning,
        .relatedRefreshId = QStringLiteral("abc-1"),
        .requestUri = QUrl(QStringLiteral("https://u:p@Jw.example.edu:8443/a?ticket=1#f")),
        .statusCode = 302,
        .contentType = QStringLiteral("text/html"),
        .location = QStringLiteral("/login?service=x"),
        .durationMs = 0,
        .relogged = true,
        .retried = true,
        .cacheUsed = true,
        .error = DiagnosticError{QStringLiteral("SocketException"), QStringLiteral("reset\nby peer")},
    };
    // A missing message drops its key altogether, while a missing stack still prints "-". Duration
    // 0 is a real value and prints as 0. The URL loses user info, query and fragment and gets a
    // lower-case host, but keeps its port. Without an origin from the event or the caller the
    // source is foreground.
    EXPECT_EQ(formatDiagnosticLogLine(full, DateTime::utc(2026, 3, 2, 1, 15, 30, 123), std::nullopt, std::nullopt),
              QStringLiteral("2026-03-02T01:15:30.123Z | level=warning | refreshId=- | relatedRefreshId=abc-1 | "
                             "source=foreground | module=课表 | operation=fetch | url=https://jw.example.edu:8443/a | "
                             "status=302 | contentType=text/html | location=///login | durationMs=0 | relogged=true | "
                             "retried=true | cacheUsed=true | exceptionType=SocketException | exception=reset\\nby peer | "
                             "stack=-"));
}

TEST(DiagnosticLogLineTest, SourceAndMultiLineMessage)
{
    // A newline becomes the two characters \n and a carriage return becomes a blank, so
    // "two\r\nthree" is written as "two \nthree" on one physical line.
    const auto line = formatDiagnosticLogLine({.module = QStringLiteral("m"), .operation = QStringLiteral("o"),
                                               .origin = RefreshOrigin::foreground,
                                               .stackTrace = QStringLiteral("#0 a\r\n#1 b"),
                                               .message = QStringLiteral("one\ntwo\r\nthree")},
                                              kTime, QStringLiteral("id"), RefreshOrigin::background);
    EXPECT_TRUE(line.contains(QStringLiteral("| source=foreground |")));  // the event's own origin wins
    EXPECT_TRUE(line.contains(QStringLiteral("| message=one\\ntwo \\nthree | stack=#0 a \\n#1 b")));
    // A real newline inside a value would split the entry in two, since log text is cut into
    // entries at newlines.
    EXPECT_FALSE(line.contains(u'\n'));
    const auto background = formatDiagnosticLogLine({.module = QStringLiteral("m"), .operation = QStringLiteral("o")},
                                                    kTime, QStringLiteral("id"), RefreshOrigin::background);
    EXPECT_TRUE(background.contains(QStringLiteral("| source=background |")));
}

TEST(DiagnosticLogLineTest, ErrorFromException)
{
    try {
        throw std::invalid_argument("bad value");
    } catch (...) {
        // Reads the exception being handled, so it has to be called inside a catch block. The
        // handler is catch (...) to show that the type name is found without a static type.
        const DiagnosticError e = DiagnosticError::fromCurrentException();
        EXPECT_EQ(e.type, QStringLiteral("std::invalid_argument"));
        EXPECT_EQ(e.text, QStringLiteral("bad value"));
    }
}

TEST(DiagnosticLogEntryTest, RoundTripOfWrittenLine)
{
    const auto line = formatDiagnosticLogLine({.module = QStringLiteral("成绩"), .operation = QStringLiteral("result"),
                                               .statusCode = 200, .durationMs = 15, .relogged = true,
                                               .message = QStringLiteral("成功 3 条")},
                                              kTime, QStringLiteral("r-1"), RefreshOrigin::background);
    const auto entry = DiagnosticLogEntry::tryParse(line);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->time(), kTime);
    EXPECT_EQ(entry->refreshId(), QStringLiteral("r-1"));
    EXPECT_EQ(entry->source(), QStringLiteral("background"));
    EXPECT_EQ(entry->module(), QStringLiteral("成绩"));
    EXPECT_EQ(entry->statusCode(), 200);
    EXPECT_EQ(entry->durationMs(), 15);
    EXPECT_TRUE(entry->relogged());
    EXPECT_FALSE(entry->retried());
    EXPECT_EQ(entry->message(), QStringLiteral("成功 3 条"));
    // The accessors treat "-" differently: the related id reads as absent, while url() hands the
    // dash through as text.
    EXPECT_EQ(entry->relatedRefreshId(), std::nullopt);
    EXPECT_EQ(entry->url(), QStringLiteral("-"));
    // The time is a bare leading segment without a key, which is why it is not among the fields.
    EXPECT_EQ(entry->fields().size(), 18u);  // every key after the time
}

TEST(DiagnosticLogEntryTest, ReadingRules)
{
    auto parse = [](const char* line) { return DiagnosticLogEntry::tryParse(QString::fromUtf8(line)); };
    // Not entries.
    for (const char* bad : {
             "no bar at all",
             " | refreshId=x | operation=y",
             "2026-03-02T01:15:30Z | refreshId=x | module=y",
             "yesterday | refreshId=x | operation=y",
             " 2026-03-02T01:15:30Z | refreshId=x | operation=y",
             "2026-03-02T01:15:30Z | just text",
         }) {
        // An entry needs a readable time at the very start, where even one leading blank is too
        // much, and then its keys: a line with refreshId but no operation is refused.
        EXPECT_FALSE(parse(bad)) << bad;
    }

    const auto dash = parse("2026-03-02T01:15:30Z | refreshId=- | operation=start");
    ASSERT_TRUE(dash);
    // A dash is an accepted refreshId, so lines written outside a refresh still parse. Level and
    // module are optional and fall back to defaults.
    EXPECT_EQ(dash->refreshId(), QStringLiteral("-"));
    EXPECT_EQ(dash->level(), QStringLiteral("info"));
    EXPECT_EQ(dash->module(), QStringLiteral("未知模块"));

    const auto flags = parse("2026-03-02 01:15:30 | refreshId=a | operation=x | relogged=TRUE | status=- | durationMs=abc");
    ASSERT_TRUE(flags);
    // Only the exact lower-case spelling counts as set, so "TRUE" reads as false. An unreadable
    // number makes that one value absent and does not reject the line.
    EXPECT_FALSE(flags->relogged());
    EXPECT_EQ(flags->statusCode(), std::nullopt);
    EXPECT_EQ(flags->durationMs(), std::nullopt);
    // No zone: local wall-clock time.
    EXPECT_EQ(flags->time(), DateTime::local(2026, 3, 2, 1, 15, 30).toUtc());

    // A segment without "=" is glued back onto the value before it, so a bar inside a message
    // survives: "b c" returns to message.
    const auto bars = parse("2026-03-02T01:15:30Z | refreshId=a | operation=x | message=a | b c | stack=s");
    ASSERT_TRUE(bars);
    EXPECT_EQ(bars->message(), QStringLiteral("a | b c"));
    // "note=b c" has the shape of a field and therefore ends the message at "a".
    const auto cut = parse("2026-03-02T01:15:30Z | refreshId=a | operation=x | message=a | note=b c | stack=s");
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->message(), QStringLiteral("a"));
    EXPECT_EQ(*cut->value(u"note"), QStringLiteral("b c"));

    // The last value of a repeated key wins, but the key keeps its first position, so operation
    // stays in front with "b". At +08:00, 01:15:30 is 17:15:30 UTC on the day before.
    const auto twice = parse("2026-03-02T01:15:30+08:00 | operation=a | refreshId=r | operation=b");
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->operation(), QStringLiteral("b"));
    EXPECT_EQ(twice->fields().front().first, QStringLiteral("operation"));
    EXPECT_EQ(twice->time(), DateTime::utc(2026, 3, 1, 17, 15, 30));

    // A hand-edited file cannot bring a secret back: values are sanitised on reading.
    const auto edited = parse("2026-03-02T01:15:30Z | refreshId=r | operation=x | message=password: hunter2 "
                              "Cookie: a=b; c=d | exception=ticket=ST-99 at https://u:p@h/x?q=1 id 2021123456");
    ASSERT_TRUE(edited);
    // The colon forms come back with "=", and a cookie is masked across its semicolons, so "a=b;
    // c=d" leaves nothing behind.
    EXPECT_EQ(edited->message(), QStringLiteral("password=<已隐藏> Cookie=<已隐藏>"));
    // The field is split at its first "=", which leaves "ticket=..." inside the value. A URL
    // within the text loses its user info and query, and the ten-digit number is masked as an
    // account.
    EXPECT_EQ(edited->exception(), QStringLiteral("ticket=<已隐藏> at https://h/x id <账号已隐藏>"));
}
