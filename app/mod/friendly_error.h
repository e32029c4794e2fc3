#pragma once

#include "model/failure_text.h"

#include <QString>

#include <exception>

// Turns any failure into one short Chinese sentence for a dialog.
class FriendlyError {
public:
    // `fallback` is the caller's own sentence for when nothing can be said.
    static QString shortText(const FailureText& error, const QString& fallback);
    static QString shortText(const std::exception_ptr& error, const QString& fallback);
    static QString shortText(const std::exception& error, const QString& fallback);

    // The first line of the failure's short part, without a type label or a "无法登录…：" prefix.
    static QString clean(const FailureText& text);
    // At most 42 characters, then "…".
    static QString truncate(const QString& text);
};
