#pragma once

#include "model/failure_text.h"
#include "utils/tuple.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>

class Semester;
class Grade;
class Todo;

// The seven parts of a refresh: the login result of a re-login made during it (nulls when none
// was needed), one failure text per module label, the semesters that hold any data, every grade
// fetched, the major-course GPA and credit, the special dates of the calendars, and homework.
using RefreshResult = Tuple7<LoginResult, QList<FailureText>, QList<Semester>, QList<Grade>, QList<double>,
                             QMap<QDate, QString>, QList<Todo>>;
