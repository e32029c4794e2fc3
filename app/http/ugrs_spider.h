#pragma once

#include "http/kvuServices/http_cookie.h"
#include "http/kvu_spider.h"
#include "model/practice_score_snapshot.h"
#include "model/session.h"
#include "utils/date_time.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class HttpClient;
class UgrsSites;
template <class T>
class SingleFlight;

// The data provider of undergraduate accounts. It owns one client object per university site
// (behind UgrsSites), signs in once through the single sign-on and then into five sub-sites at
// the same time, and fetches the seven modules of a refresh together, retrying a fetch once
// after a lost session, a rate limit or a network glitch. Logins, the HTTP client of each
// login and the retry rule are those of every university spider (KvuSpider).
class UgrsSpider : public KvuSpider {
public:
    UgrsSpider(QString username, QString password);
    // With other sites in place of the university's (tests of the spider's own rules).
    UgrsSpider(QString username, QString password, std::unique_ptr<UgrsSites> sites);
    ~UgrsSpider() override;

    QCoro::Task<RefreshResult> getEverything(ProgressCallback onProgress = {}) override;
    QStringList fetchLabels() const override;
    const PracticeScoreSnapshot* practiceSnapshot() const override { return &m_practiceSnapshot; }

    // The graduate-school site accepted the last login.
    bool graduateSiteLoggedIn = false;
    // Sessions from the graduate affairs system by semester key, during one refresh.
    QMap<QString, QList<Session>> etaTimetables;

    // What one refresh keeps while it runs.
    struct RefreshRun;

    // The text form of the failure, or `source` + " " + it.
    static QString _describeRefreshFailure(const std::exception_ptr& failure,
                                           const std::optional<QString>& source = std::nullopt);
    static bool _isRateLimited(const std::exception_ptr& failure);
    // A fresh sign-on cookie for the practice-credit client; single flight. None once the
    // sign-on of this refresh has failed.
    QCoro::Task<std::optional<HttpCookie>> _reauthenticateSztz(std::shared_ptr<RefreshRun> run = {});
    void _usePracticeSnapshot(const PracticeScoreSnapshot& snapshot) { m_practiceSnapshot = snapshot; }

    // Phrases besides the common ones that make a failure inside a result worth a retry.
    static const QStringList& extraRetryPhrases();
    // No items, no source, no details, stale, no summary.
    static PracticeScoreSnapshot emptyPracticeSnapshot();

protected:
    std::vector<QCoro::Task<FailureText>> subSiteLogins(HttpClient& client, const HttpCookie& cookie) override;
    void loginStarting() override { graduateSiteLoggedIn = false; }
    void loggedOut() override;
    void finishTexts(const SpiderRefresh& run, QList<FailureText>& texts) const override;

private:
    struct YearPlan;

    QCoro::Task<std::optional<HttpCookie>> reauthenticateSteps(std::shared_ptr<RefreshRun> run);

    // Modules of the refresh.
    QCoro::Task<FailureText> timetableChain(std::shared_ptr<RefreshRun> run);
    QCoro::Task<FailureText> handleTimetable(std::shared_ptr<RefreshRun> run, std::shared_ptr<YearPlan> year,
                                             QString season);
    QCoro::Task<QList<Session>> _timetableFromEta(QString semesterKey);
    QCoro::Task<FailureText> gradesModule(std::shared_ptr<RefreshRun> run);
    QCoro::Task<FailureText> majorModule(std::shared_ptr<RefreshRun> run);
    QCoro::Task<FailureText> practiceModule(std::shared_ptr<RefreshRun> run);

    PracticeScoreSnapshot m_practiceSnapshot;
    std::unique_ptr<SingleFlight<std::optional<HttpCookie>>> m_sztzReauthRun;
};
