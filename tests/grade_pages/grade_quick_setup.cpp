#include "grade_test_env.h"
#include "quick_setup.h"

// Runs the grade pages' QML tests with the app's QML module, prepared as the program prepares
// its engine, and the stores and student as the singleton GradeTestEnv of the module "GradeTest".
class GradeQuickSetup final : public OneEnvQuickSetup<GradeTestEnv> {
public:
    GradeQuickSetup() : OneEnvQuickSetup("GradeTest", "GradeTestEnv") {}
};

MIRAVET_QUICK_SETUP(grade, miravet_grade_quick, GradeQuickSetup)
