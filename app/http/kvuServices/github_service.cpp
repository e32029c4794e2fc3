/*
 * Sends one request for the repository's contributors and collects their login names, turning any
 * exception on the way into a converted failure paired with the built-in names. An answer that
 * decodes but holds no usable name also yields the built-in names, yet with a null failure, so a
 * null failure does not prove that the names came from the service.
 */
#include "http/kvuServices/github_service.h"

#include "http/http_client.h"
#include "http/kvuServices/exceptions.h"
#include "http/kvuServices/response_utils.h"
#include "http/kvu_hosts.h"
#include "utils/json_utils.h"

#include <chrono>

QCoro::Task<Tuple<std::exception_ptr, QStringList>> GitHubService::getContributors(HttpClient& client)
{
    const QString label = QStringLiteral("GitHub contributors 接口");
    QUrl address;
    address.setScheme(QStringLiteral("https"));
    address.setHost(KvuHosts::codeHostApiHost());
    address.setPath(QStringLiteral("/repos/Velkaro/Velkaro/contributors"));

    // Declared outside the try because the conversion and the final return happen after the
    // handler has ended.
    std::exception_ptr failure;
    try {
        HttpRequest request = HttpRequest::get(address);
        request.setHeader("Accept", "application/vnd.github+json");
        request.setHeader("X-GitHub-Api-Version", "2022-11-28");
        request.setTimeouts(std::chrono::seconds(10), requestTimeout().message());
        HttpResponse response = co_await client.send(request);
        const QString body = co_await readResponseText(response, label, address);
        // The HTTP status is put into the decoding label, so a decoding failure can name the
        // status it came with.
        const Json list = decodeJsonList(body, label + QStringLiteral("；HTTP ") + QString::number(response.statusCode()));
        QStringList handles;
        for (const Json& element : list) {
            const std::optional<Json> contributor = asStringMap(element);
            // An element of another shape is skipped and costs only itself; the remaining
            // contributors are still read.
            if (!contributor || !contributor->contains("login"))
                continue;
            if (const std::optional<QString> login = asString(contributor->at("login")))
                handles << *login;
        }
        if (handles.isEmpty())
            handles = builtInContributors();
        co_return Tuple<std::exception_ptr, QStringList>{nullptr, handles};
    } catch (...) {
        failure = std::current_exception();
    }
    co_return Tuple<std::exception_ptr, QStringList>{exceptionFrom(failure, label, std::nullopt, address),
                                                     builtInContributors()};
}

// Must not be empty, as getContributors relies on it for its promise of a non-empty list.
QStringList GitHubService::builtInContributors()
{
    return {
        QStringLiteral("lanshan-owl"),   QStringLiteral("mirror-lake-dev"), QStringLiteral("qiuyu-codes"),
        QStringLiteral("tide-and-pine"), QStringLiteral("xiaoman-k"),      QStringLiteral("north-gate-42"),
        QStringLiteral("sunset-ferry"),  QStringLiteral("kvu-lantern"),
    };
}
