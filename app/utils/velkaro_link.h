#pragma once

#include <QString>

// The one check of a "velkaro://" link that arrives from outside the program (a command-line
// argument, a message on the single-instance socket) before anything acts on it: the scheme
// "velkaro://", at most kMaxLength characters, no control characters (a link is one line of the
// socket's protocol and reaches the console).
namespace VelkaroLink {

constexpr int kMaxLength = 2048;

bool isAcceptable(const QString& text);

}  // namespace VelkaroLink
