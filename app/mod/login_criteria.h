#pragma once

#include "model/failure_text.h"

#include <QString>

// Rules over a spider's login result (slot 0 the single sign-on, then the sub-sites).
class LoginCriteria {
public:
    // The single sign-on worked; sub-site failures do not count.
    static bool succeeded(const LoginResult& loginResult);
    // The failure text blames the session rather than the data.
    static bool looksLikeSessionProblem(const QString& text);
    // After a login in which some sub-sites failed: the sentence that names them; empty when
    // none failed. `graduate` picks the graduate spider's site names.
    static QString degradedHint(const LoginResult& loginResult, bool graduate = false);
};
