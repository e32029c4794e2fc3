#include "calendar_faces_env.h"
#include "quick_setup.h"

// Runs the Qt Quick Tests of the calendar tab's schedule and upcoming faces with the app's QML
// module, prepared as the program prepares its engine, and their world as the singleton
// CalendarFacesEnv of the module "CalendarFacesTest".
class CalendarFacesQuickSetup final : public OneEnvQuickSetup<CalendarFacesEnv> {
public:
    CalendarFacesQuickSetup() : OneEnvQuickSetup("CalendarFacesTest", "CalendarFacesEnv") {}
};

MIRAVET_QUICK_SETUP(calendar_faces, miravet_calendar_faces_quick, CalendarFacesQuickSetup)
