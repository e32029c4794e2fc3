#pragma once

#include "utils/date_time.h"
#include "utils/json_fwd.h"

#include <QCoroTask>
#include <QMap>
#include <QString>

class CourseMount;

// When each attachment and comment of the course mounts last changed on this device: added
// (attached, renamed to its name, or taken in from another device) or removed (deleted, renamed
// away). An item in a mount was added at its stamp; an item stamped but in no mount was removed
// then. Merges keep, per item, the side with the later stamp, so a file attached again after its
// removal stays, and a removal stands against every copy of the item made before it. Stamps are
// change stamps (ChangeStamp): never earlier than one millisecond after the item's last one.
//
// An item is known by its item key (CourseMountItemKeys), the course-mount tombstone forms, so
// that a key of a removal made before stamps were kept names the same item.
//
// Kept in the option "courseMountChangedAt" of the options box as the JSON text of an object,
// item key → time with its zone's offset. Items without a stamp were last changed before this
// device kept them, or by a copy of the program that keeps none. Reading and storing never fail:
// a damaged option reads as no stamps, a failed write is dropped. Without a registered storage
// gateway nothing is read or stored.
class CourseMountStamps {
public:
    static inline const QString kOptionKey = QStringLiteral("courseMountChangedAt");

    CourseMountStamps() = delete;

    static QMap<QString, DateTime> all();
    // Keeps these stamps, each in place of an earlier one of its item.
    static QCoro::Task<> record(QMap<QString, DateTime> stamps);
    // Stamps what changed between the stored mount and the one about to be stored: every item
    // added and every item removed (a rename is both), now and after its last stamp. The key of
    // each removed item is also remembered as a course-mount tombstone, for copies of the program
    // that keep no stamps. Stored before the mount is.
    static QCoro::Task<> noteChange(const CourseMount& before, const CourseMount& after);
};
