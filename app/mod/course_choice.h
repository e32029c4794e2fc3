#pragma once

#include <QString>

// A course the student can pick (for a task, a focus run, an AI draft): its course id (the key
// under which its semester files it) and its name.
struct CourseChoice {
    QString id;
    QString name;

    bool operator==(const CourseChoice&) const = default;
};
