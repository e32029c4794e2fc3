/*
 * Asks several release sources side by side for the newest version and decides whether the user
 * should be told. checkUpdate wraps runCheck, which starts one fetchInto per source; each puts its
 * result in its own slot of a shared JoinState, and the last to finish wakes runCheck. The highest
 * version wins, and among equal ones the earliest source in the list. The Fuse record carries the
 * state between checks: it is updated first, then stored, and only then is a result returned.
 */
#include "worker/update_check.h"

#include "http/http_client.h"
#include "http/kvu_hosts.h"
#include "utils/clock.h"
#include "utils/json.h"

#include <QRegularExpression>
#include <QTimer>

#include <coroutine>
#include <memory>
#include <vector>

QString UpdateInfo::message() const
{
    QString text = QStringLiteral("有新版本可用：") + tag;
    if (!firstLine.isEmpty())
        text += QStringLiteral("\n") + firstLine;
    return text;
}

namespace FuseUpdate {

QList<UpdateSource> updateSources()
{
    const QString repo = KvuHosts::releaseRepositoryPath();
    const QString apiPath = QStringLiteral("/repos/") + repo + QStringLiteral("/releases/latest");
    const QString query1 = QStringLiteral("https://") + KvuHosts::releaseApiHost() + apiPath;
    const QString page1 = QStringLiteral("https://") + KvuHosts::releaseWebHost() + QStringLiteral("/") + repo
        + QStringLiteral("/releases/latest");
    const QString mirror = QStringLiteral("https://") + KvuHosts::releaseMirrorHost();
    // The base ends in a slash because the complete primary address, scheme included, is appended
    // to it.
    const QString proxy = QStringLiteral("https://") + KvuHosts::releaseProxyHost() + QStringLiteral("/");
    // Order matters to runCheck: the first source with the newest version is chosen, and the first
    // entry's page is offered when the chosen source is not an own one. An own source must
    // therefore stay in front.
    return {
        {QStringLiteral("primary"), QUrl(query1), QUrl(page1), true},
        {QStringLiteral("mirror"), QUrl(mirror + QStringLiteral("/api/v5/repos/") + repo + QStringLiteral("/releases/latest")),
         QUrl(mirror + QStringLiteral("/") + repo + QStringLiteral("/releases/latest")), true},
        {QStringLiteral("proxy"), QUrl(proxy + query1), QUrl(proxy + page1), false},
        {QStringLiteral("api mirror"), QUrl(QStringLiteral("https://") + KvuHosts::releaseApiMirrorHost() + apiPath),
         QUrl(page1), false},
    };
}

std::optional<Version> parseTagVersion(const QString& tag)
{
    // The pattern is not anchored, so "v1.12.3-beta" gives 1, 12, 3, while "1.2" gives nothing. A
    // parsed version has exactly three parts.
    static const QRegularExpression pattern(QStringLiteral("(\\d+)\\.(\\d+)\\.(\\d+)"));
    const QRegularExpressionMatch m = pattern.match(tag);
    if (!m.hasMatch())
        return std::nullopt;
    Version v;
    for (int i = 1; i <= 3; ++i) {
        bool ok = false;
        const int n = m.captured(i).toInt(&ok);
        if (!ok)
            return std::nullopt; // a number too large to be a version part
        v.append(n);
    }
    return v;
}

namespace {
// Missing trailing parts count as 0, which makes 1.2 equal to 1.2.0 in the comparisons below.
int part(const Version& v, int i)
{
    return i < v.size() ? v[i] : 0;
}
} // namespace

std::optional<Version> newestVersion(const QList<Version>& versions)
{
    std::optional<Version> kept;
    for (const Version& v : versions) {
        if (v.isEmpty())
            continue;
        if (!kept) {
            kept = v;
            continue;
        }
        // The first differing part decides, numerically: 1.10.0 replaces 1.9.0. Without the break,
        // 1.5.0 would replace 2.0.0 because its second part is larger. Equal versions keep the
        // earlier one.
        for (int i = 0; i < 3; ++i) {
            if (part(v, i) != part(*kept, i)) {
                if (part(v, i) > part(*kept, i))
                    kept = v;
                break;
            }
        }
    }
    return kept;
}

bool isMajorBump(const std::optional<Version>& remote, const Version& local)
{
    // The empty checks protect the [0] accesses below. Only the first part counts: 2.0.0 over
    // 1.9.9 is a major bump, 1.10.0 over 1.9.9 is not.
    if (!remote || remote->isEmpty() || local.isEmpty())
        return false;
    return local[0] < (*remote)[0];
}

bool shouldPrompt(bool forced, const std::optional<QString>& lastPromptedTag, const QString& tag)
{
    if (forced)
        return true;
    // Compares the tag's text, not its version, and just with the last tag prompted, so "1.2.0"
    // after "v1.2.0" prompts again.
    return !lastPromptedTag || *lastPromptedTag != tag;
}

bool isMajorUpdate(const Fuse& fuse)
{
    return fuse.remoteVersion && isMajorBump(fuse.remoteVersion, Fuse::localVersion());
}

bool compareVersion(const Fuse& fuse)
{
    if (!fuse.remoteVersion)
        return false;
    const Version& local = Fuse::localVersion();
    const Version& remote = *fuse.remoteVersion;
    for (int i = 0; i < 3; ++i) {
        if (part(remote, i) != part(local, i))
            return part(remote, i) > part(local, i);
    }
    // Reached when all three parts are equal; a missing remote build counts as the local one and
    // so is not newer.
    return fuse.remoteBuild.value_or(Fuse::kLocalBuild) > Fuse::kLocalBuild;
}

bool sameVersion(const Version& a, const Version& b)
{
    for (int i = 0; i < 3; ++i) {
        if (part(a, i) != part(b, i))
            return false;
    }
    return true;
}

QString firstLineOf(const std::optional<QString>& body)
{
    if (!body)
        return {};
    // Strips any leading run of marks and spaces: "## - Fixed login" becomes "Fixed login", and a
    // rule such as "---" becomes empty and is skipped. Marks at the end of a line stay.
    static const QRegularExpression marks(QStringLiteral("^[#\\-\\*\\s]+"));
    const QStringList lines = body->split(QLatin1Char('\n'));
    for (QString line : lines) {
        line.remove(marks);
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        if (line.size() <= 60)
            return line;
        return line.left(60) + QStringLiteral("…");
    }
    return {};
}

namespace {

// What one source reported. source is the index into CheckOptions::sources; fetchRelease leaves it
// at -1 and fetchInto fills it in.
struct Answer {
    int source = -1;
    QString tag;
    Version version;
    std::optional<QString> body;
};

// Waits for a number of queries that run side by side. The waiting coroutine is resumed from
// the event loop, never from inside the last query's own frame.
struct JoinState {
    int pending = 0;
    std::coroutine_handle<> waiter;
    std::vector<std::optional<Answer>> answers;

    void finishOne()
    {
        // There may be no waiter yet, when the queries end before runCheck awaits; await_ready
        // then sees pending at 0 and nothing needs resuming.
        if (--pending == 0 && waiter) {
            const auto h = waiter;
            waiter = {};
            QTimer::singleShot(0, [h] { h.resume(); });
        }
    }
};

struct JoinAwaiter {
    std::shared_ptr<JoinState> state;
    // Also covers an empty source list: suspending with nothing pending would leave no one to
    // resume the coroutine.
    bool await_ready() const noexcept { return state->pending == 0; }
    void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
    void await_resume() const noexcept {}
};

QCoro::Task<std::optional<Answer>> fetchRelease(HttpClient* client, UpdateSource source,
                                                std::chrono::milliseconds bodyTimeout, qsizetype maxBytes)
{
    // Release information is only trusted over TLS.
    if (source.query.scheme() != QStringLiteral("https") || !source.query.isValid())
        co_return std::nullopt;
    HttpRequest request = HttpRequest::get(source.query);
    request.setHeader(QByteArrayLiteral("accept"), QByteArrayLiteral("application/vnd.github+json"));
    request.setTimeouts(std::chrono::milliseconds(8000), QStringLiteral("请求超时"));
    HttpResponse response = co_await client->send(request);
    if (response.statusCode() != 200) {
        response.discard();
        co_return std::nullopt;
    }
    // An announced length over the limit is refused before the body is read. The header may be
    // absent or wrong, so the bytes received are measured again below.
    if (const auto length = response.header(QByteArrayLiteral("Content-Length"))) {
        bool ok = false;
        const qlonglong announced = length->toLongLong(&ok);
        if (ok && announced > maxBytes) {
            response.discard();
            co_return std::nullopt;
        }
    }
    const QString timeoutText = QStringLiteral("请求超时");
    const QByteArray bytes = co_await response.readBytes(bodyTimeout, timeoutText);
    if (bytes.size() > maxBytes)
        co_return std::nullopt;
    const Json release = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
    if (!release.is_object())
        co_return std::nullopt;
    // A missing tag_name leaves the tag empty, which then fails to parse as a version, so the
    // source gives no answer.
    QString tag;
    const auto tagIt = release.find("tag_name");
    if (tagIt != release.end()) {
        if (!tagIt->is_string())
            co_return std::nullopt;
        tag = QString::fromStdString(tagIt->get<std::string>());
    }
    const auto version = parseTagVersion(tag);
    if (!version)
        co_return std::nullopt;
    Answer answer;
    answer.tag = tag;
    answer.version = *version;
    // Release notes are optional: if they are missing or not text, the version still counts.
    const auto bodyIt = release.find("body");
    if (bodyIt != release.end() && bodyIt->is_string())
        answer.body = QString::fromStdString(bodyIt->get<std::string>());
    co_return answer;
}

// Runs one query and reports its end exactly once. Exceptions stop here, because one that skipped
// finishOne would keep pending above 0 and runCheck waiting forever. Parameters are held by value,
// so the shared state lives as long as the query needs it.
QCoro::Task<void> fetchInto(HttpClient* client, UpdateSource source, std::chrono::milliseconds bodyTimeout,
                            qsizetype maxBytes, std::shared_ptr<JoinState> state, int index)
{
    try {
        std::optional<Answer> answer = co_await fetchRelease(client, source, bodyTimeout, maxBytes);
        if (answer)
            answer->source = index;
        state->answers[static_cast<size_t>(index)] = std::move(answer);
    } catch (...) {
        // Any failure of one source means that source gave no answer.
    }
    state->finishOne();
}

QCoro::Task<std::optional<UpdateInfo>> runCheck(Fuse* fuse, HttpClient* client, CheckOptions options)
{
    // Taken once, before the queries, and later stored as the check's time. A check 23 hours old
    // blocks this one; one exactly 86400 seconds old does not.
    const DateTime now = Clock::now();
    // At most one check a day. A last check stored in the future (the clock was wrong then, or
    // has been set back since) counts as stale: it must not stop every check until the clock
    // catches up with it.
    if (fuse->lastUpdateTime.isAfter(now.addSeconds(-86400)) && !fuse->lastUpdateTime.isAfter(now))
        co_return std::nullopt;

    // Refers into the coroutine's own options parameter, which stays alive across the suspensions
    // below.
    const QList<UpdateSource>& sources = options.sources;
    auto state = std::make_shared<JoinState>();
    // Must be set, and the slots sized, before the first query starts: one refused at once, such
    // as a source without https, counts down during the call itself.
    state->pending = static_cast<int>(sources.size());
    state->answers.resize(static_cast<size_t>(sources.size()));
    std::vector<QCoro::Task<void>> running;
    for (int i = 0; i < sources.size(); ++i)
        running.push_back(fetchInto(client, sources[i], options.bodyTimeout, options.maxBodyBytes, state, i));
    // Named: g++ 12 releases the members of a brace-initialised temporary awaiter twice.
    JoinAwaiter joined{state};
    co_await joined;

    QList<Version> versions;
    for (const auto& a : state->answers) {
        if (a)
            versions.append(a->version);
    }
    const std::optional<Version> newest = newestVersion(versions);
    // With no answer at all the record is left untouched, lastUpdateTime included, so the next
    // call may try again without waiting a day.
    if (!newest)
        co_return std::nullopt;
    // Goes by list order, not by arrival: if primary and proxy both report the newest version,
    // primary is chosen even when it answered last, and its own flag then decides whether the
    // update can be forced.
    const Answer* chosen = nullptr;
    for (const auto& a : state->answers) {
        if (a && sameVersion(a->version, *newest)) {
            chosen = &*a;
            break;
        }
    }
    if (!chosen)
        co_return std::nullopt;
    const UpdateSource& source = sources[chosen->source];

    // Both remote fields must be set before compareVersion reads them. The sources report no build
    // number, so the local one is used and an equal version never counts as new.
    fuse->remoteVersion = chosen->version;
    fuse->remoteBuild = Fuse::kLocalBuild;
    fuse->hasNewVersion = compareVersion(*fuse);
    fuse->lastUpdateTime = now;
    if (!fuse->hasNewVersion) {
        // Stored even without news, so that the new lastUpdateTime keeps the daily limit.
        co_await options.store(*fuse);
        co_return std::nullopt;
    }
    // A release seen only through a proxy or a third-party mirror may be offered, but it
    // cannot lock the user out.
    const bool forced = isMajorUpdate(*fuse) && source.own;
    if (!shouldPrompt(forced, fuse->lastPromptedTag, chosen->tag)) {
        co_await options.store(*fuse);
        co_return std::nullopt;
    }
    // A forced release is not recorded as prompted. If a later check sees the same tag only
    // through a proxy, it is no longer forced but is still offered.
    if (!forced)
        fuse->lastPromptedTag = chosen->tag;
    // If storing throws, checkUpdate gives no release, though the caller's record has already
    // changed in memory.
    co_await options.store(*fuse);

    UpdateInfo info;
    info.tag = chosen->tag;
    info.firstLine = firstLineOf(chosen->body);
    info.forced = forced;
    // Downloads are offered from the project's own pages only.
    info.page = source.own ? source.page : sources.first().page;
    co_return info;
}

} // namespace

// Turns every exception from runCheck into an empty result, so a caller cannot tell a failed check
// from one with nothing to offer.
QCoro::Task<std::optional<UpdateInfo>> checkUpdate(Fuse* fuse, HttpClient* client, CheckOptions options)
{
    try {
        std::optional<UpdateInfo> info = co_await runCheck(fuse, client, std::move(options));
        co_return info;
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace FuseUpdate
