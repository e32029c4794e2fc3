#pragma once

#include "model/failure_text.h"

#include <QObject>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>

// The sign-in form's side of the settings page tests: a scripted data provider installed behind
// the sign-in factory for every account but the demo one, with its login list set by the test
// and a login that can be held until released; the diagnostic log and the refresh locks in a
// scratch folder. QML tests reach it as the singleton LoginTestEnv (module "OptionTest"); use it
// together with OptionTestEnv, which holds the stores and the student record.
class LoginTestEnv : public QObject {
    Q_OBJECT

public:
    explicit LoginTestEnv(QObject* parent = nullptr);
    ~LoginTestEnv() override;

    Q_INVOKABLE void setUp();
    Q_INVOKABLE void tearDown();

    // The provider's login list: null entries mean success, texts are failures.
    Q_INVOKABLE void setLoginResult(const QVariantList& entries);
    // Logins wait until release() while held.
    Q_INVOKABLE void hold(bool held);
    Q_INVOKABLE void release();
    Q_INVOKABLE int logins() const;
    Q_INVOKABLE int refreshes() const;
    // The user name and password the last login saw.
    Q_INVOKABLE QString lastUsername() const;
    Q_INVOKABLE QString lastPassword() const;
    // The diagnostic log as the log page reads it.
    Q_INVOKABLE QString logText() const;
    // Adds a semester of that name (no courses) and a homework item without an end time to the
    // student record "scholar", and refreshes it.
    Q_INVOKABLE void giveSemester(const QString& name);
    // The demo student's sample data, as the demo provider delivers it, applied to "scholar"
    // just now and signed in: under the demo number, or under a graduate number.
    Q_INVOKABLE void giveDemoData(bool graduate);
    // The three update times (grade, course, homework) that many seconds ago; a negative number
    // stands for never fetched (2001-01-01).
    Q_INVOKABLE void setUpdatedAgo(double grade, double course, double homework);
    // The credit and the five-point GPA of the grade brief.
    Q_INVOKABLE void setFigures(double credit, double gpa5);
    // <build>/screens/option, made when missing: where the form's renders go for review.
    Q_INVOKABLE QString screensFolder() const;
    // Sign-ins of login forms that have run their last step.
    Q_INVOKABLE int finishedSignIns() const { return m_finished; }

    struct Script {
        LoginResult loginResult{std::nullopt, std::nullopt, std::nullopt};
        bool held = false;
        int logins = 0;
        int refreshes = 0;
        QString username;
        QString password;
    };

signals:
    void released();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<Script> m_script;
    int m_finished = 0;
};
