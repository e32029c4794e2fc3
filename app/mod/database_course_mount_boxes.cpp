/*
 * Adapts the database helper's static read, put and delete calls to the KeyValueBox interface,
 * with one adapter for each of the two boxes. An adapter holds a function that fetches its box,
 * not the box itself.
 */
#include "mod/database_course_mount_boxes.h"

#include "database/database_helper.h"

#include <functional>

class DatabaseCourseMountBoxes::HelperBox final : public KeyValueBox {
public:
    explicit HelperBox(std::function<BoxPtr()> box) : m_box(std::move(box)) {}

    std::shared_ptr<const quarn::Value> get(const QString& key) const override
    {
        return DatabaseHelper::read(m_box(), key);
    }
    QCoro::Task<> put(const QString& key, quarn::Value value) override
    {
        return DatabaseHelper::putAndWait(m_box(), key, std::move(value));
    }
    QCoro::Task<> remove(const QString& key) override { return DatabaseHelper::deleteAndWait(m_box(), key); }

private:
    std::function<BoxPtr()> m_box;
};

// The lambdas capture the helper by reference, so it must outlive this object.
DatabaseCourseMountBoxes::DatabaseCourseMountBoxes(DatabaseHelper& db)
    : m_db(db),
      m_mounts(std::make_unique<HelperBox>([&db] { return db.courseMountBox(); })),
      m_options(std::make_unique<HelperBox>([&db] { return db.optionsBox(); }))
{
}

// Defined here because unique_ptr needs the complete HelperBox to delete it.
DatabaseCourseMountBoxes::~DatabaseCourseMountBoxes() = default;

KeyValueBox& DatabaseCourseMountBoxes::courseMountBox()
{
    return *m_mounts;
}

KeyValueBox& DatabaseCourseMountBoxes::optionsBox()
{
    return *m_options;
}
