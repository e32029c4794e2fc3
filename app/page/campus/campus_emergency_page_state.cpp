#include "campus_emergency_page_state.h"

#include "platform/url_launcher.h"

CampusEmergencyPageState::CampusEmergencyPageState(QObject* parent) : CampusEmergencyPage(parent)
{
    // On the desktop the handler of "tel:" links dials, when one is installed; without one
    // nothing happens.
    setLauncher([](const QUrl& url) { return UrlLauncher::launch(url); });
}
