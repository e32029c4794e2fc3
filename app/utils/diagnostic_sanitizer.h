#pragma once

#include <QString>
#include <QUrl>

// The one place that decides what personal data and secrets may never reach a diagnostic text.
// Every field of a log line passes through here before the line is formed, and every value read
// back from a log file passes through again, so a hand-edited file cannot smuggle a secret into a
// report either.
//
// sanitizeDiagnosticText applies, in order:
//   1. personal JSON members ("xm": "…", "score": 95.5) → the member with the value "<已隐藏>"
//   2. labelled personal fields (成绩：92, studentId=…) → label and separator + <已隐藏>
//   3. authorization / cookie headers → name=<已隐藏> up to the line end or the next "|"
//   4. secret parameters (password, token, ticket, …code, session, …) → name=<已隐藏>
//   5. http(s) addresses → scheme, host, port and path only (or <已隐藏 URL>)
//   6. runs of 8 to 12 ASCII digits → <账号已隐藏>
//   7. CR → blank, LF → backslash + "n", so the text fits on one log line
// Every rule runs in time linear in the text: none can be made to give up on a long input and
// leave a secret behind.
QString sanitizeDiagnosticText(const QString& text);

// Scheme, host, port (when not the scheme's default) and path of an address; user information,
// query and fragment are never written. An empty path becomes "/".
QString sanitizeDiagnosticUri(const QUrl& uri);

// A redirect target (absolute or relative) as sanitizeDiagnosticUri writes it, or
// "<无效 Location>" when the text is not a URI reference.
QString sanitizeDiagnosticLocation(const QString& location);
