// The main() of the Dev tree's one program of every benchmark: it sets up what each
// benchmark's own main() does in its Release program (an offscreen GUI application on the
// software scene graph with the program's controls style, the process time zone pinned).
#include "gui_bench_main.h"
#include "utils/date_time.h"

int main(int argc, char** argv)
{
    pinProcessTimeZone();
    return runGuiBenchmarks(argc, argv);
}
