#include "quick_setup.h"

// Runs the QML test files of one folder (CTest passes -input <folder>) with the app's QML
// module, prepared the same way the program prepares its engine, and nothing else.
class PlainQuickSetup final : public QuickEnvSetup {
public:
    PlainQuickSetup() : QuickEnvSetup(false) {}
};

MIRAVET_QUICK_SETUP(plain, miravet_quick, PlainQuickSetup)
