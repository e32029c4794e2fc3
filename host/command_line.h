#pragma once

#include <QByteArray>
#include <QList>

// The arguments handed to the application: every argument after the program name, in order,
// as UTF-8. An argument that is not valid text in the system's encoding is passed as an empty
// argument at its place, so positions never shift.
QList<QByteArray> applicationArguments(int argc, char** argv);
