#include "mod/course_mount_boxes.h"

#include "database/database_helper.h"
#include "mod/database_course_mount_boxes.h"
#include "utils/locator.h"

#include <memory>

CourseMountBoxes* CourseMountBoxes::registered()
{
    const QString tag = QStringLiteral("db");
    if (auto* boxes = Locator::tryFind<CourseMountBoxes>(tag)) {
        return boxes;
    }
    // The program registers only the database helper itself: reach its boxes through one
    // adapter, made again when another helper takes the tag.
    static std::unique_ptr<DatabaseCourseMountBoxes> adapter;
    DatabaseHelper* db = Locator::tryFind<DatabaseHelper>(tag);
    if (!db) {
        return nullptr;
    }
    if (!adapter || &adapter->database() != db) {
        adapter = std::make_unique<DatabaseCourseMountBoxes>(*db);
    }
    return adapter.get();
}
