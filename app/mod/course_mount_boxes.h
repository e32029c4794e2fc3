#pragma once

#include "mod/key_value_box.h"
#include "utils/json_fwd.h"

#include <QCoroTask>

// What the course mounts need of the storage gateway: the course-mount box ("dbCourseMount")
// and the options box ("dbOptions"). The database helper offers both; the course pages, the
// bundle merge and the tests reach them through this interface.
//
// registered() is the gateway registered in the service locator under the tag "db": one put
// there under this type (tests), else the database helper's boxes. With neither, the tombstone
// store reads an empty set and stores nothing.
class CourseMountBoxes {
public:
    virtual ~CourseMountBoxes() = default;

    virtual KeyValueBox& courseMountBox() = 0;
    virtual KeyValueBox& optionsBox() = 0;

    // Null when no gateway is registered.
    static CourseMountBoxes* registered();

    // The JSON an option of the registered gateway holds as text: null when there is no gateway,
    // no such option, or no JSON in it; never throws.
    static Json readOption(const QString& key);
    // Stores the value's compact text under the option; a failed write (or no gateway) is
    // dropped.
    static QCoro::Task<> writeOption(QString key, Json value);
};
