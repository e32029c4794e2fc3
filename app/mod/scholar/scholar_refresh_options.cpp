/*
 * Decides whether a refresh barred from signing in must do nothing.
 */
#include "mod/scholar/scholar_refresh_options.h"

#include "model/scholar.h"

bool refreshStaysIdle(const ScholarRefreshOptions& options, const Scholar& scholar)
{
    return options.neverSignIn && (!scholar.isLoggedIn || scholar.isLoginExpired);
}
