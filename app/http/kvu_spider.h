#pragma once

#include "http/kvuServices/http_cookie.h"
#include "http/spider.h"
#include "utils/date_time.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class HttpClient;
class SignOnGate;
class SpiderRetry;
class UgrsSites;
struct SpiderRefresh;
template <class T>
class SingleFlight;

// What the data providers of real accounts share: the account, the sites behind one seam, the
// HTTP client of the current login, the login over the single sign-on, the retry of a query
// and the frame of a refresh.
//
// Every login makes a new HTTP client: a failed sign-on closes it at once and keeps the old
// one; a successful login closes the old one without aborting what still runs on it (a fetch
// holds the client it started with). A sub-site that refuses the sign-on ("未获得 CAS ticket")
// makes the login start over once with a fresh sign-on.
//
// A refresh signs in first when more than 15 minutes have passed since the last full success;
// a query that meets an expired session signs in once more by the rule of SpiderRetry. Every
// sign-on with the password during a refresh passes the refresh's SignOnGate, so a refused
// password is sent once per refresh at most. Everything runs on the UI thread.
class KvuSpider : public Spider {
public:
    static constexpr std::chrono::minutes kFullSuccessFreshness{15};

    ~KvuSpider() override;
    KvuSpider(const KvuSpider&) = delete;
    KvuSpider& operator=(const KvuSpider&) = delete;

    void setDb(DatabaseHelper* db) override;
    // Single flight: a call while a login runs shares its outcome.
    QCoro::Task<LoginResult> login() override;
    // As login, with the sign-on passing `gate` (the refresh's); none: a gate of its own.
    QCoro::Task<LoginResult> loginThrough(std::shared_ptr<SignOnGate> gate);
    void logout() override;

    // When a login or a refresh last succeeded in every site or module; the year 0 at first.
    DateTime lastFullSuccess;
    // Logins that reached the sub-sites.
    int loginCount = 0;

    DatabaseHelper* db() const { return m_db; }
    const QString& username() const { return m_username; }
    const QString& password() const { return m_password; }
    // The client of the current login.
    HttpClient* httpClient() const { return m_httpClient.get(); }
    UgrsSites& sites() { return *m_sites; }
    const UgrsSites& sites() const { return *m_sites; }

    // Runs `fetch` by the spider's retry rule on its client as it is at each start; `run` is
    // the refresh it belongs to, if any. Returns the last result when the failure came inside
    // a result, else rethrows.
    template <class R>
    QCoro::Task<R> _fetchWithRetry(std::function<QCoro::Task<R>(HttpClient&)> fetch,
                                   std::shared_ptr<SpiderRefresh> run = {});

protected:
    // How a spider's retries read failures.
    struct RetryWords {
        // Phrases that make a failure inside a result worth a retry, besides the common ones.
        QStringList resultPhrases;
        // The spider's own words for a lost session.
        QStringList sessionPhrases;
        // A failed re-login passes the first failure on as thrown, even one inside a result.
        bool raiseWhenReloginFails = false;
    };

    // `loginModule` and `refreshModule` name the spider's diagnostic lines.
    KvuSpider(QString username, QString password, std::unique_ptr<UgrsSites> sites, RetryWords words,
              QString loginModule, QString refreshModule);

    // The sub-site logins of one login, started on `client`, in the order of the login result.
    virtual std::vector<QCoro::Task<FailureText>> subSiteLogins(HttpClient& client, const HttpCookie& cookie) = 0;
    // Called as a login starts, and after logout has dropped the sessions.
    virtual void loginStarting() {}
    virtual void loggedOut() {}
    // The module texts of a refresh made final, each with its result line.
    virtual void finishTexts(const SpiderRefresh& run, QList<FailureText>& texts) const = 0;

    QCoro::Task<LoginResult> _doLogin(bool retryOnSsoRejection = true, std::shared_ptr<SignOnGate> gate = {});
    const SpiderRetry& retry() const { return *m_retry; }
    std::shared_ptr<HttpClient> currentClient() const { return m_httpClient; }

    // The first steps and the last of a refresh.
    QCoro::Task<> signInIfDue(std::shared_ptr<SpiderRefresh> run);
    QCoro::Task<FailureText> finishModule(std::shared_ptr<SpiderRefresh> run, int index, QCoro::Task<FailureText> work);
    // Waits for the steps of a list that `run` holds; the first text among them, in list order.
    static QCoro::Task<FailureText> firstTextOf(std::shared_ptr<SpiderRefresh> run,
                                                std::vector<QCoro::Task<FailureText>>* steps);
    // Waits for every step, in order; their texts.
    static QCoro::Task<QList<FailureText>> textsOf(std::vector<QCoro::Task<FailureText>> steps);
    static QCoro::Task<FailureText> calendarModule(std::shared_ptr<SpiderRefresh> run);
    // The modules both spiders fetch alike: the academic system's exams and grades (filed by
    // the term in their ids) and the learning platform's homework.
    QCoro::Task<FailureText> academicExamsModule(std::shared_ptr<SpiderRefresh> run);
    QCoro::Task<FailureText> academicGradesModule(std::shared_ptr<SpiderRefresh> run);
    QCoro::Task<FailureText> homeworkModule(std::shared_ptr<SpiderRefresh> run);
    // Keeps the semesters with data, notes a full success, finishes the texts and re-keys
    // the courses.
    RefreshResult concludeRefresh(SpiderRefresh& run, QList<FailureText> texts);

private:
    QString m_username;
    QString m_password;
    std::unique_ptr<UgrsSites> m_sites;
    std::unique_ptr<SpiderRetry> m_retry;
    std::shared_ptr<HttpClient> m_httpClient;
    DatabaseHelper* m_db = nullptr;
    std::unique_ptr<SingleFlight<LoginResult>> m_loginRun;
    QString m_loginModule;
    QString m_refreshModule;
};
