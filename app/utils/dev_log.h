#pragma once

#include <QString>

// Development messages for the debug console, always with their bracketed prefix
// ("[boot]", "[Miravet]", "[lan]", …). Never user-facing, never written to the diagnostic log.
void devLog(const QString& prefix, const QString& message);
// The prefix of the screens' own lines and of the work they leave running.
inline const QString kMiravetTag = QStringLiteral("[Miravet]");
// The box store's recovery notices and other lines that carry no prefix.
void devLogPlain(const QString& message);
