#pragma once

#include "http/kvu_spider.h"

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

// The data provider of graduate accounts. Signs in once through the single sign-on and then
// into the graduate school ("研究生院网"), the learning platform ("学在岚大") and the academic
// system ("教务网", where graduates take undergraduate courses; its login is never reported),
// and gathers seven modules at once on every refresh: the calendar, the timetable from both
// schools, undergraduate and graduate exams and grades, and homework.
//
// A refresh builds one semester per half of the ten academic years from the student's entry
// (read from the 2nd and 3rd characters of the user name), fetches the years up to today's,
// and files every record into its semester; what does not fit a semester is dropped quietly.
// Graduate grades are filed by the term and class number of their "sjddBz" text and stay out
// of the result's grade list. There are no major grades.
//
// Logins, client handling and retries are those of every university spider (KvuSpider). When
// the re-login a lost session asks for fails, the query's failure is passed on to its step.
class GrsSpider : public KvuSpider {
public:
    GrsSpider(QString username, QString password);
    // With other sites in place of the university's (tests of the spider's own rules).
    GrsSpider(QString username, QString password, std::unique_ptr<UgrsSites> sites);
    ~GrsSpider() override;

    // Login slots: sign-on, "研究生院网", "学在岚大", "教务网" (always none), or the sign-on's
    // alone when it failed.
    QCoro::Task<RefreshResult> getEverything(ProgressCallback onProgress = {}) override;
    QStringList fetchLabels() const override;

    // The first academic year of a user name: 1998 plus its 2nd and 3rd characters as a
    // number; none for a name shorter than 6 characters or without two digits there.
    static std::optional<int> firstYearOf(const QString& username);

    // Where a graduate grade goes, read from its "sjddBz" text: the semester key
    // ("2024-2025-1") and the class number, or why it is skipped.
    struct GradeFiling {
        QString semesterKey;
        QString classNumber;
        QString skipped;
    };
    static GradeFiling graduateGradeFiling(const QString& sjddBz);

    // `what` + " " + the failure's text form.
    static QString _describeRefreshFailure(const std::exception_ptr& failure, const QString& what);
    // Phrases besides the common ones that make a failure inside a result worth a retry.
    static const QStringList& extraRetryPhrases();

    // What one refresh keeps while it runs.
    struct RefreshRun;

protected:
    std::vector<QCoro::Task<FailureText>> subSiteLogins(HttpClient& client, const HttpCookie& cookie) override;
    void finishTexts(const SpiderRefresh& run, QList<FailureText>& texts) const override;

private:
    QCoro::Task<FailureText> timetableChain(std::shared_ptr<RefreshRun> run);
    QCoro::Task<FailureText> handleTimetable(std::shared_ptr<RefreshRun> run, QString yearKey, QString season);
    QCoro::Task<FailureText> timetableSeason(std::shared_ptr<RefreshRun> run, QString yearKey, QString season);
    QCoro::Task<FailureText> graduateGrades(std::shared_ptr<RefreshRun> run);
};
