/*
 * Holds the one hide switch shared by the timetable cards and converts sessions between C++ and
 * QML maps. The C++ helpers and the QML singleton reach the same object through instance(), so a
 * change made on either side is seen on both. For a text, QML passes the maps back in, fromVariant
 * rebuilds the sessions and CourseCardText writes the words.
 */
#include "course_card.h"

#include "course_card_text.h"

#include <QJSEngine>

CourseCard* CourseCard::instance()
{
    // Never deleted, so the pointer stays valid until the process ends.
    static CourseCard* card = new CourseCard;
    return card;
}

CourseCard* CourseCard::create(QQmlEngine*, QJSEngine*)
{
    CourseCard* card = instance();
    // Without this the engine would own the singleton and delete it on shutdown, while C++ code
    // still uses the same object.
    QJSEngine::setObjectOwnership(card, QJSEngine::CppOwnership);
    return card;
}

void CourseCard::setCourseCardHideText(bool hide)
{
    if (hide == m_hideText) {
        return;
    }
    m_hideText = hide;
    emit courseCardHideTextChanged();
}

QString CourseCard::title(const QVariantList& sessions, bool hidden) const
{
    // Depends on the argument alone, not on m_hideText; when hidden, the conversion is skipped as
    // well.
    return hidden ? QString() : CourseCardText::of(fromVariant(sessions), false).title;
}

QString CourseCard::subtitle(const QVariantList& sessions, bool hidden) const
{
    return hidden ? QString() : CourseCardText::of(fromVariant(sessions), false).subtitle;
}

int CourseCard::titleMaxLines(int sessionCount) const
{
    return CourseCardText::titleMaxLines(sessionCount);
}

QVariantMap CourseCard::toVariant(const Session& session)
{
    QVariantList time;
    time.reserve(session.time.size());
    for (int p : session.time) {
        time.append(p);
    }
    // A nullptr value arrives in JavaScript as null, whereas an invalid QVariant would arrive as
    // undefined.
    return {
        {QStringLiteral("id"), session.id ? QVariant(*session.id) : QVariant::fromValue(nullptr)},
        {QStringLiteral("name"), session.name},
        {QStringLiteral("location"), session.location ? QVariant(*session.location) : QVariant::fromValue(nullptr)},
        {QStringLiteral("time"), time},
    };
}

QVariantList CourseCard::toVariant(const QList<Session>& sessions)
{
    QVariantList list;
    list.reserve(sessions.size());
    for (const Session& s : sessions) {
        list.append(toVariant(s));
    }
    return list;
}

namespace {

std::optional<QString> optionalText(const QVariant& value)
{
    // Absence comes in several forms: a missing key is an invalid variant, a null from toVariant
    // has the Nullptr type. An empty string is none of them and stays a value.
    if (!value.isValid() || value.isNull() || value.typeId() == QMetaType::Nullptr) {
        return std::nullopt;
    }
    return value.toString();
}

}  // namespace

Session CourseCard::fromVariant(const QVariantMap& map)
{
    // Only the four mapped fields are filled in; the others keep what Session::empty() gives, so a
    // round trip through QML does not preserve a whole session.
    Session s = Session::empty();
    s.id = optionalText(map.value(QStringLiteral("id")));
    s.name = map.value(QStringLiteral("name")).toString();
    s.location = optionalText(map.value(QStringLiteral("location")));
    for (const QVariant& p : map.value(QStringLiteral("time")).toList()) {
        s.time.append(p.toInt());
    }
    return s;
}

QList<Session> CourseCard::fromVariant(const QVariantList& list)
{
    QList<Session> sessions;
    sessions.reserve(list.size());
    for (const QVariant& v : list) {
        sessions.append(fromVariant(v.toMap()));
    }
    return sessions;
}
