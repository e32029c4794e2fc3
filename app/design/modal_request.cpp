/*
 * Carries one modal's answer from the popup to whoever waits for it. complete() keeps the first
 * answer, passes it through the optional transform, stores it, then emits completed, resumes
 * coroutines and calls QML callbacks, in that order. then() queues a callback or, once done,
 * delivers it straight away. Handlers, coroutines and callbacks may delete the request, so a
 * QPointer is tested after each of them before a member is touched again.
 */
#include "design/modal_request.h"

#include "utils/dev_log.h"
#include "utils/diagnostic_sanitizer.h"

#include <QJSEngine>
#include <QQmlEngine>

ModalRequest::ModalRequest(QObject* parent) : QObject(parent) {}

ModalRequest::~ModalRequest()
{
    // Nobody may wait forever on a request that goes away unanswered.
    complete();
}

bool ModalRequest::isNothing(const QVariant& value)
{
    if (!value.isValid() || value.metaType() == QMetaType::fromType<std::nullptr_t>()) {
        return true;
    }
    if (value.metaType() == QMetaType::fromType<QJSValue>()) {
        const QJSValue js = value.value<QJSValue>();
        return js.isNull() || js.isUndefined();
    }
    return false;
}

void ModalRequest::complete(const QVariant& value)
{
    if (m_done) {
        return;
    }
    // Set before any signal, so a complete() made from a handler returns at once.
    m_done = true;
    QPointer<ModalRequest> alive(this);
    emit answered();
    if (!alive) {
        return;
    }
    QVariant answer = isNothing(value) ? QVariant() : value;
    if (m_transform) {
        // If the action throws, the assignment does not happen and the raw answer stands as the
        // result.
        try {
            answer = m_transform(answer);
        } catch (const std::exception& e) {
            devLog(QStringLiteral("[modal]"),
                   QStringLiteral("action failed: %1").arg(sanitizeDiagnosticText(QString::fromUtf8(e.what()))));
        } catch (...) {
            devLog(QStringLiteral("[modal]"), QStringLiteral("action failed"));
        }
        m_transform = nullptr;
    }
    m_result = isNothing(answer) ? QVariant() : answer;

    // The popup is let go first, then the awaiting C++ callers resume, then QML callbacks run.
    QPointer<ModalRequest> self(this);
    emit completed(m_result);
    if (!self) {
        return;
    }
    // Moved to a local list, so the loop does not walk a member that a resumed coroutine may
    // destroy with the request.
    const auto waiters = std::exchange(m_waiters, {});
    for (std::coroutine_handle<> waiter : waiters) {
        waiter.resume();
        if (!self) {
            return;
        }
    }
    const auto callbacks = std::exchange(m_callbacks, {});
    for (const QJSValue& callback : callbacks) {
        deliver(callback);
        if (!self) {
            return;
        }
    }
}

void ModalRequest::then(const QJSValue& callback)
{
    if (!callback.isCallable()) {
        return;
    }
    if (m_done) {
        deliver(callback);
    } else {
        m_callbacks.append(callback);
    }
}

void ModalRequest::deliver(const QJSValue& callback)
{
    QJSEngine* engine = m_engine ? m_engine.data() : qjsEngine(this);
    // With no result or no engine the callback still runs, with null.
    QJSValue argument(QJSValue::NullValue);
    if (m_result.isValid() && engine) {
        argument = engine->toScriptValue(m_result);
    }
    const QJSValue outcome = QJSValue(callback).call({argument});
    if (outcome.isError()) {
        devLog(QStringLiteral("[modal]"),
               QStringLiteral("callback failed: %1").arg(sanitizeDiagnosticText(outcome.toString())));
    }
}
