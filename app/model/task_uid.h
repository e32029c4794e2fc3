#pragma once

#include <QString>

// A new random identity for a task or a step: UUID version 4 text without braces.
QString newTaskUid();
