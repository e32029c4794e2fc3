#pragma once

#include "mod/course_mount_boxes.h"

#include <memory>

class DatabaseHelper;

// The course-mount box and the options box of the database helper, as the course mounts reach
// them. Holds the helper by reference and asks it for the box at every use, so it may be made
// before the helper's init (a use before init fails as the helper's own box access does).
class DatabaseCourseMountBoxes final : public CourseMountBoxes {
public:
    explicit DatabaseCourseMountBoxes(DatabaseHelper& db);
    ~DatabaseCourseMountBoxes() override;

    KeyValueBox& courseMountBox() override;
    KeyValueBox& optionsBox() override;

    DatabaseHelper& database() const { return m_db; }

private:
    class HelperBox;

    DatabaseHelper& m_db;
    std::unique_ptr<HelperBox> m_mounts;
    std::unique_ptr<HelperBox> m_options;
};
