#pragma once

#include "model/failure_text.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

class ModalRequest;

// The sign-in of the login form (LoginForm.qml). open() shows the form as a modal popup over
// the root navigator with one of these as its `form`; the object outlives the popup until its
// sign-in has ended, so a popup dismissed mid-sign-in only skips the dialogs and the close: the
// account is still remembered and the data fetched.
//
// A press while a sign-in runs is ignored, so one sign-in runs its success or failure steps once
// and closes only this form's popup. The password goes to the student record, the secure store
// and the form's field; it is never written to a log line or the console.
class LoginFormState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by LoginFormState::open")
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    // Opens the form; returns its state (owned by itself), or null when there is no root navigator.
    static LoginFormState* open();

    bool busy() const { return m_busy; }
    // Whether the popup is still shown (not closed or dismissed).
    bool mounted() const;
    // Number of sign-ins started (presses while busy do not count).
    int signInsStarted() const { return m_started; }

    // The login button: starts the sign-in with the texts exactly as typed, unless one runs.
    Q_INVOKABLE void signIn(const QString& username, const QString& password);
    // Long press or right click on the login button.
    Q_INVOKABLE void showConnectivityPanel(QObject* context);

    // Called once when a sign-in has run its last step (tests wait for it).
    static void setFinishedObserver(std::function<void()> observer);

signals:
    void busyChanged();
    // The remembered account, read once when the form opens; empty texts are left out by the form.
    void prefill(const QString& username, const QString& password);

private:
    explicit LoginFormState(QObject* parent = nullptr);
    void attach(QObject* popup, ModalRequest* request);
    void setBusy(bool busy);
    void deleteWhenDone();

    QCoro::Task<void> prefillRememberedAccount();
    QCoro::Task<void> runSignIn(QString username, QString password);
    QCoro::Task<void> succeed(LoginResult result, QString username, QString password);
    QCoro::Task<void> fail(QString message);

    QPointer<QObject> m_popup;
    QPointer<ModalRequest> m_request;
    bool m_busy = false;
    int m_started = 0;
    int m_running = 0;  // sign-in and prefill coroutines still holding this object
    bool m_popupGone = false;
};
