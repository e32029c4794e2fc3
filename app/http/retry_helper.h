#pragma once

#include "model/failure_text.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

// Whether a failed fetch is worth one re-login and a retry: always for an expired session,
// else when its text names a transport failure, a lost login or a half-answered request
// (or one of the caller's own phrases, compared as given).
bool shouldRetryAfterLogin(const std::exception_ptr& error, const QStringList& extraPhrases = {});
bool shouldRetryAfterLogin(const QString& errorText, const QStringList& extraPhrases = {});

// The failure inside a client's result (its item1) when it is worth a re-login and retry,
// else none. Reading the result never fails.
template <class Result>
std::exception_ptr getRetryableTupleError(const Result& result, const QStringList& extraPhrases = {})
{
    try {
        const std::exception_ptr& failure = result.item1;
        if (failure && shouldRetryAfterLogin(failure, extraPhrases))
            return failure;
    } catch (...) {
    }
    return nullptr;
}
