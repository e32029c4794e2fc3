#pragma once

#include <QString>
#include <QUrl>

class Navigator;

// Turns a deep link into navigation:
//   "velkaro://ecardpaypage"          the campus-card payment page, replacing one already on top;
//   "velkaro://todo/create"           a new task (to-do action create);
//   "velkaro://todo/task?uid=U[&step=S]"   the task list, then task U's page with its step S
//                                     pointed out (to-do action openTask; a click on a reminder);
//                                     without a uid, the task list;
//   "velkaro://todo" with any other path   the task list (to-do action openList);
//   anything else                     ignored.
class DeepLinkRouter {
public:
    enum class Outcome { ecardPayPage, todoCreate, todoOpenList, todoOpenTask, ignored };

    static inline const QString kECardPayRoute = QStringLiteral("/ecardpaypage");

    // What handle() would do, without doing it.
    static Outcome classify(const QString& link);
    // Carries the link out on the root navigator (Navigator::instance() when none is given); a text
    // that VelkaroLink::isAcceptable refuses is ignored.
    static Outcome handle(const QString& link, Navigator* navigator = nullptr);

    // The page of a named route; an empty URL for a name the app does not have.
    static QUrl routePage(const QString& name);
    // Pushes a named route; false when there is no navigator or no such route.
    static bool pushNamed(Navigator& navigator, const QString& name);
};
