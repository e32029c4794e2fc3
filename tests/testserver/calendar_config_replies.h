#pragma once

#include "scripted_reply.h"
#include "test_server.h"

#include "http/kvu_hosts.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>

// The academic-calendar hosts as the test server plays them: the configuration host (an object
// store that serves "/<semester key>.json"), the code-hosting mirror and the raw-file host, both
// serving the repository's "assets/calendar/" folder.
namespace CalendarConfigReplies {

inline QStringList hosts()
{
    return {KvuHosts::calendarConfigHost(), KvuHosts::calendarMirrorHost(), KvuHosts::calendarRawHost()};
}

// Paths of a semester's configuration on each host.
inline QString configPath(const QString& semesterKey)
{
    return QLatin1Char('/') + semesterKey + QStringLiteral(".json");
}
inline QString mirrorPath(const QString& semesterKey)
{
    return QLatin1Char('/') + KvuHosts::calendarRepositoryPath() + QStringLiteral("/raw/main/assets/calendar/") +
           semesterKey + QStringLiteral(".json");
}
inline QString rawPath(const QString& semesterKey)
{
    return QLatin1Char('/') + KvuHosts::calendarRepositoryPath() + QStringLiteral("/main/assets/calendar/") +
           semesterKey + QStringLiteral(".json");
}

inline void onConfigHost(TestServer& server, const QString& semesterKey, ScriptedReply reply)
{
    server.enqueue(KvuHosts::calendarConfigHost(), "GET", configPath(semesterKey), std::move(reply));
}
inline void onMirror(TestServer& server, const QString& semesterKey, ScriptedReply reply)
{
    server.enqueue(KvuHosts::calendarMirrorHost(), "GET", mirrorPath(semesterKey), std::move(reply));
}
inline void onRawHost(TestServer& server, const QString& semesterKey, ScriptedReply reply)
{
    server.enqueue(KvuHosts::calendarRawHost(), "GET", rawPath(semesterKey), std::move(reply));
}

// A configuration of the given first day (a Monday, "yyyyMMdd") with `periods` rows of period
// times, the placeholder row included.
inline QByteArray configBody(const QByteArray& firstDay = "20250901", int periods = 16)
{
    QByteArray times = "[\"00:00\",\"00:00\"]";
    for (int i = 1; i < periods; ++i)
        times += ",[\"08:00\",\"08:45\"]";
    return "{\"sessionTime\":[" + times + "],\"startEnd\":[\"" + firstDay + "\",\"20251026\",\"20251027\",\"20251221\"]," +
           "\"holiday\":{\"20251001\":\"国庆节\"},\"dummy\":{},\"exchange\":{}}";
}

inline ScriptedReply config(const QByteArray& body = configBody())
{
    return ScriptedReply::json(body);
}

// The object store's answer for a missing object, at the given status.
inline ScriptedReply noSuchKey(int status = 404)
{
    return ScriptedReply::text("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error>\n  <Code>NoSuchKey</Code>\n"
                               "  <Message>The specified key does not exist.</Message>\n</Error>\n",
                               "application/xml", status);
}

// A plain 404 without a body the store would write (a mirror's own page).
inline ScriptedReply notFound()
{
    return ScriptedReply::text("Not Found", "text/plain; charset=utf-8", 404);
}

// A captive portal or error page in place of the configuration.
inline ScriptedReply htmlPage()
{
    return ScriptedReply::text("<!DOCTYPE html><html><head><title>网关</title></head><body>请稍候</body></html>",
                               "text/html; charset=utf-8");
}

// JSON that is not a configuration: "startEnd" has three dates.
inline ScriptedReply invalidConfig()
{
    return ScriptedReply::json(
        "{\"sessionTime\":[[\"00:00\",\"00:00\"]],\"startEnd\":[\"20250901\",\"20251026\",\"20251027\"]}");
}

// A host that takes its time before answering at all.
inline ScriptedReply stall(std::chrono::milliseconds delay)
{
    ScriptedReply reply = config();
    reply.delay = delay;
    return reply;
}

} // namespace CalendarConfigReplies
