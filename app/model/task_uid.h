#pragma once

#include <QString>

// A new random identity for a task or a step: UUID version 4 text without braces.
QString newTaskUid();

// The identity of an occurrence a repeat makes of itself when one is ticked: "<series>~<UUID>",
// where the series is the uid of the task the student made (seriesOfUid of the ticked one). The
// occurrences of one repeat are then known as one series on every computer, whichever occurrence
// each computer went on from.
QString newOccurrenceUid(const QString& seriesUid);
// The series an occurrence's uid names; any other uid (a task the student made, an occurrence of
// an earlier build) names a series of its own.
QString seriesOfUid(const QString& uid);
