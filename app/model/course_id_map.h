#pragma once

#include "utils/json_fwd.h"

#include <QMetaType>
#include <QString>

// One row of the user's course-code mapping: grades filed under the code id1 are grouped under
// id2 instead; comment is the user's own note.
class CourseIdMap {
    Q_GADGET
    Q_PROPERTY(QString id1 MEMBER id1)
    Q_PROPERTY(QString id2 MEMBER id2)
    Q_PROPERTY(QString comment MEMBER comment)

public:
    // {"id1", "id2", "comment"}, in this order.
    Json toJson() const;
    // Requires all three keys to hold texts; throws FormatException otherwise.
    static CourseIdMap fromJson(const Json& map);

    QString id1;
    QString id2;
    QString comment;

    friend bool operator==(const CourseIdMap&, const CourseIdMap&) = default;
};

Q_DECLARE_METATYPE(CourseIdMap)
