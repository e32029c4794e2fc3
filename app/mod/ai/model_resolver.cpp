/*
 * Picks a text model by matching words in the service's model ids, without a trial request to any
 * model. resolve loads the settings, fetches and stores the id list, then lets rank filter and
 * order it: one pass without the expensive tiers, and a second with them only when the first
 * leaves nothing. The pick goes into the settings and its reason into lastReason.
 * looksLikeModelError stands apart from this path: it reads a failure's message to tell whether
 * resolving again is called for.
 */
#include "mod/ai/model_resolver.h"

// Every awaited call is made in a statement of its own and awaited by name: g++ 12 may destroy a
// by-value argument of the co_await's own full expression twice.

#include "mod/ai/ai_config.h"
#include "mod/ai/deepseek.h"
#include "utils/clock.h"


#include <algorithm>
#include <chrono>

QString ModelResolver::lastReason;

namespace {

bool containsAny(const QString& lower, const QStringList& words)
{
    return std::any_of(words.begin(), words.end(), [&lower](const QString& w) { return lower.contains(w); });
}

bool hasDigit(const QString& id)
{
    // Only ASCII 0 to 9 count, so a digit of another script does not mark an id as versioned.
    return std::any_of(id.begin(), id.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

} // namespace

const QStringList& ModelResolver::excludedWords()
{
    // Entries must be lower case, because rank looks for them in the lower-cased id.
    static const QStringList words{
        QStringLiteral("vision"), QStringLiteral("vl"),        QStringLiteral("exp"),    QStringLiteral("beta"),
        QStringLiteral("preview"), QStringLiteral("alpha"),    QStringLiteral("coder"),  QStringLiteral("code"),
        QStringLiteral("embedding"), QStringLiteral("embed"),  QStringLiteral("audio"),  QStringLiteral("image"),
        QStringLiteral("video"),  QStringLiteral("ocr"),       QStringLiteral("rerank"), QStringLiteral("tts"),
        QStringLiteral("asr")};
    return words;
}

const QStringList& ModelResolver::expensiveWords()
{
    static const QStringList words{QStringLiteral("pro"), QStringLiteral("reasoner"), QStringLiteral("thinking"),
                                   QStringLiteral("max"), QStringLiteral("ultra"),    QStringLiteral("plus")};
    return words;
}

const QStringList& ModelResolver::cheapWords()
{
    static const QStringList words{QStringLiteral("flash"), QStringLiteral("chat"),  QStringLiteral("lite"),
                                   QStringLiteral("mini"),  QStringLiteral("small"), QStringLiteral("turbo"),
                                   QStringLiteral("fast")};
    return words;
}

const QStringList& ModelResolver::modelErrorPhrases()
{
    static const QStringList phrases{
        QStringLiteral("does not exist"),    QStringLiteral("not exist"),       QStringLiteral("not_exist"),
        QStringLiteral("not found"),         QStringLiteral("unknown model"),   QStringLiteral("invalid model"),
        QStringLiteral("no such model"),     QStringLiteral("unsupported model"), QStringLiteral("model_not_found"),
        QStringLiteral("已下线"),            QStringLiteral("不存在"),          QStringLiteral("无效")};
    return phrases;
}

QCoro::Task<QString> ModelResolver::resolve()
{
    AiConfig& config = AiConfig::instance();
    QCoro::Task<> loading = config.load();
    co_await std::move(loading);
    if (config.apiKey().isEmpty()) {
        co_return QString();
    }
    QString picked;
    try {
        DeepSeekClient client(config.apiKey(), config.effectiveBaseUrl(), config.model());
        QCoro::Task<QStringList> listing = client.listModels();
        const QStringList ids = co_await std::move(listing);
        if (ids.isEmpty()) {
            co_return QString();
        }
        // The list is stored before the check for a model chosen by hand, so it is renewed even
        // when nothing is picked.
        QCoro::Task<> caching = config.cacheModelList(ids);
        co_await std::move(caching);
        if (!config.chosenModel().isEmpty()) {
            co_return config.chosenModel();
        }
        QStringList ranked = rank(ids);
        bool expensive = false;
        if (ranked.isEmpty()) {
            ranked = rank(ids, true);
            expensive = true;
        }
        if (ranked.isEmpty()) {
            co_return QString();
        }
        picked = ranked.first();
        QCoro::Task<> keeping = config.cacheResolvedModel(picked);
        co_await std::move(keeping);
        // Reached only after the pick is stored, so a failed store leaves the earlier reason in
        // place.
        lastReason = expensive ? QStringLiteral("便宜档都不可用，暂时用了 ") + picked : explain(picked);
    } catch (const AiException&) {
        // The pick is set before it is stored, so an AiException from the store must empty it
        // again; other exceptions go on to the caller.
        picked.clear();
    }
    co_return picked;
}

bool ModelResolver::looksLikeModelError(const QString& message)
{
    const QString lower = message.toLower();
    // A phrase such as "not found" may concern anything, so the message must also mention a model:
    // "Model Not Exist" passes, "file not found" does not.
    if (!lower.contains(QLatin1String("model")) && !lower.contains(QStringLiteral("模型"))) {
        return false;
    }
    return containsAny(lower, modelErrorPhrases());
}

QStringList ModelResolver::rank(const QStringList& ids, bool allowExpensive)
{
    QStringList usable;
    for (const QString& raw : ids) {
        const QString id = raw.trimmed();
        if (id.isEmpty()) {
            continue;
        }
        const QString lower = id.toLower();
        if (containsAny(lower, excludedWords())) {
            continue;
        }
        if (!allowExpensive && containsAny(lower, expensiveWords())) {
            continue;
        }
        if (!usable.contains(id)) {
            usable.append(id);
        }
    }
    std::stable_sort(usable.begin(), usable.end(), [](const QString& a, const QString& b) {
        const int sa = _score(a);
        const int sb = _score(b);
        // Equal scores fall back to the text, so the result does not depend on the order in which
        // the service lists its ids.
        return sa != sb ? sa < sb : a < b;
    });
    return usable;
}

int ModelResolver::_score(const QString& id)
{
    // For "deepseek-chat" the length 13 drops to -87 without digits and to -107 as a cheap tier;
    // "deepseek-v3-chat" has length 16 and a digit, so it ends at -4 and ranks later.
    int score = int(id.size());
    if (!hasDigit(id)) {
        score -= 100;
    }
    if (containsAny(id.toLower(), cheapWords())) {
        score -= 20;
    }
    return score;
}

QString ModelResolver::explain(const QString& id)
{
    QStringList phrases;
    if (!hasDigit(id)) {
        phrases << QStringLiteral("这是官方别名，会一直指向最新模型");
    }
    if (containsAny(id.toLower(), cheapWords())) {
        phrases << QStringLiteral("便宜档");
    }
    if (phrases.isEmpty()) {
        return QStringLiteral("按可用列表顺序选择");
    }
    return phrases.join(QStringLiteral("，"));
}

bool ModelResolver::isFresh(const std::optional<DateTime>& time)
{
    if (!time) {
        return false;
    }
    // Seven days are 604800 seconds; a list exactly that old is no longer fresh.
    return Clock::now() - *time < std::chrono::seconds(kFreshSeconds);
}
