/*
 * Puts fixture students into the registered ScholarHolder and lets QML tests change and read them
 * there. The student lives in that holder, which must be registered first; the environment itself
 * keeps a notification counter and its connection. Changes end with a refresh, so listeners hear
 * of them.
 */
#include "practice_test_env.h"
#include "screen_render.h"

#include "common/test_support.h"
#include "model/shared_values.h"
#include "utils/locator.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <optional>

namespace {

std::optional<bool> optionalBool(const QVariant& value)
{
    // QML undefined arrives as an invalid variant and null as a null one; both must stay unknown,
    // since toBool would turn them into false.
    if (!value.isValid() || value.isNull()) {
        return std::nullopt;
    }
    return value.toBool();
}

ScholarHolder& holder()
{
    return Locator::find<ScholarHolder>(SharedTags::scholar);
}

}  // namespace

void PracticeTestEnv::loadStudent(const QString& name, const QString& username)
{
    QFile file(fixturePath(QStringLiteral("practice/") + name));
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("missing fixture %s", qPrintable(name));
    }
    ScholarHolder& scholar = holder();
    Scholar student = Scholar::fromJson(Json::parse(file.readAll().toStdString()));
    // The database pointer cannot come from JSON, so it is carried over before the old student is
    // replaced.
    student.db = scholar.value().db;
    student.isLoggedIn = true;
    student.username = username;
    student.password = QStringLiteral("pw-") + username;
    scholar.value() = std::move(student);
    // Dropping the earlier connection keeps a second load from counting each change twice.
    disconnect(m_watch);
    m_notifications = 0;
    m_watch = connect(&scholar, &HolderBase::changed, this, [this] { ++m_notifications; });
    scholar.refresh();
    // The refresh made by the load itself is not counted.
    m_notifications = 0;
}

void PracticeTestEnv::setPassMarks(const QVariant& aesthetic, const QVariant& labour)
{
    holder().value().practiceMyPassed = optionalBool(aesthetic);
    holder().value().practiceLyPassed = optionalBool(labour);
    holder().refresh();
}

void PracticeTestEnv::disapproveAll()
{
    for (PracticeScoreItem& item : holder().value().practiceScoreItems) {
        item.approved = false;
    }
    holder().refresh();
}

double PracticeTestEnv::credit() const
{
    return holder().value().credit;
}

int PracticeTestEnv::gradeGroups() const
{
    return int(holder().value().grades.size());
}

QString PracticeTestEnv::screensFolder() const
{
    const QString folder =
        screenshotDir() + QStringLiteral("/practice");
    QDir().mkpath(folder);
    return QDir::cleanPath(folder);
}

// The meta-object code, compiled with this file rather than in a separate unit of its own.
#include "moc_practice_test_env.cpp"
