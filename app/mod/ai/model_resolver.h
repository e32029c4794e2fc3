#pragma once

#include "mod/ai/ai_exception.h"
#include "utils/date_time.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

// The automatic model choice. With no model chosen by hand it fetches the service's model list,
// drops what does not suit a text task, prefers official aliases (ids without a version number)
// and cheap tiers, and keeps its pick as the resolved model with a one-line reason. When the
// service no longer knows a model, withModelHealing resolves again and repeats the request once.
class ModelResolver {
public:
    // A model list younger than this is fresh.
    static constexpr qint64 kFreshSeconds = 7 * 24 * 3600;

    // Why the last automatic choice of this process picked its model; empty before the first.
    static QString lastReason;

    // Words looked for, by containment, in the lower-cased id.
    static const QStringList& excludedWords();
    static const QStringList& expensiveWords();
    static const QStringList& cheapWords();
    // Phrases of a failure that means the service does not know the model.
    static const QStringList& modelErrorPhrases();

    // The model to use, or empty when no automatic choice can be made (no key, no list, nothing
    // usable, or the service failed with an AiException). Stores the fetched list in every case
    // and, when no model is chosen by hand, the pick.
    static QCoro::Task<QString> resolve();

    // Runs the call; when it fails because the model is unknown, resolves and runs it once more.
    // The call builds its client from the current settings each time, so the repeat uses the
    // model just resolved.
    template <class T>
    static QCoro::Task<T> withModelHealing(std::function<QCoro::Task<T>()> call);

    static bool looksLikeModelError(const QString& message);
    // The usable ids, trimmed and once each, best first.
    static QStringList rank(const QStringList& ids, bool allowExpensive = false);
    // Lower is better: the length, less 100 for an id without digits, less 20 for a cheap tier.
    static int _score(const QString& id);
    static QString explain(const QString& id);
    // Whether a list fetched at `time` is still fresh by the installed clock.
    static bool isFresh(const std::optional<DateTime>& time);
};

template <class T>
QCoro::Task<T> ModelResolver::withModelHealing(std::function<QCoro::Task<T>()> call)
{
    std::exception_ptr first;
    try {
        QCoro::Task<T> attempt = call();
        if constexpr (std::is_void_v<T>) {
            co_await std::move(attempt);
            co_return;
        } else {
            T result = co_await std::move(attempt);
            co_return result;
        }
    } catch (const AiException& e) {
        if (!looksLikeModelError(e.message())) {
            throw;
        }
        first = std::current_exception();
    }
    QCoro::Task<QString> resolving = resolve();
    const QString model = co_await std::move(resolving);
    if (model.isEmpty()) {
        std::rethrow_exception(first);
    }
    QCoro::Task<T> repeat = call();
    if constexpr (std::is_void_v<T>) {
        co_await std::move(repeat);
    } else {
        T result = co_await std::move(repeat);
        co_return result;
    }
}
