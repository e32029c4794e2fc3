#pragma once

#include <QJSValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <coroutine>
#include <functional>

#include <QJSEngine>

// The pending answer of one modal (a sheet, a panel, a menu, the captcha dialog, a preview
// page). It completes at most once: the first complete() wins and later ones are ignored. A
// null answer ("closed without a choice") is an invalid QVariant on the C++ side and null in
// QML.
//
// C++ callers `co_await` it (ModalRequest::Awaiter); QML callers pass a function to then().
// The popup that owns the request reports user actions that do not close it through trigger().
class ModalRequest : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Returned by the modal kit")
    Q_PROPERTY(bool done READ isDone NOTIFY completed)

public:
    // Turns the popup's raw answer into the caller's (for a menu: runs the chosen item's action
    // and yields the item). Runs once, inside complete(), after the request is marked done.
    using Transform = std::function<QVariant(const QVariant&)>;

    explicit ModalRequest(QObject* parent = nullptr);
    ~ModalRequest() override;

    bool isDone() const { return m_done; }
    QVariant result() const { return m_result; }
    void setTransform(Transform transform) { m_transform = std::move(transform); }
    void setEngine(QJSEngine* engine) { m_engine = engine; }

    Q_INVOKABLE void complete(const QVariant& value = {});
    // Calls `callback` with the answer when it is there (at once when it already is).
    Q_INVOKABLE void then(const QJSValue& callback);
    // A popup's control that leaves it open (a panel's pill, the captcha image).
    Q_INVOKABLE void trigger(int index) { emit triggered(index); }

    // null, undefined and invalid values all mean "no answer".
    static bool isNothing(const QVariant& value);

    class Awaiter {
    public:
        explicit Awaiter(ModalRequest* request) : m_request(request) {}
        bool await_ready() const noexcept { return !m_request || m_request->isDone(); }
        void await_suspend(std::coroutine_handle<> handle) { m_request->m_waiters.append(handle); }
        QVariant await_resume() const { return m_request ? m_request->result() : QVariant(); }

    private:
        QPointer<ModalRequest> m_request;
    };
    Awaiter operator co_await() { return Awaiter(this); }

signals:
    // The answer is decided (the popup has closed); the transform has not run yet.
    void answered();
    void completed(const QVariant& result);
    void triggered(int index);

private:
    void deliver(const QJSValue& callback);

    bool m_done = false;
    QVariant m_result;
    Transform m_transform;
    QPointer<QJSEngine> m_engine;
    QList<QJSValue> m_callbacks;
    QList<std::coroutine_handle<>> m_waiters;
};
