#!/usr/bin/env bash
# Makes the tutorials' pictures (app/assets/tutorial/) from the screen tests' renders: runs the
# screen tests that draw them into <build>/screens, writes each picture whose pixels changed
# (the check beside the writing case may fail here: the program still holds the old pictures),
# then builds again and checks that every picture a tutorial names ships with the program. Run
# it after changing a screen a tutorial shows, and commit the pictures it rewrote.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MIRAVET_BUILD_DIR:-$root/build}"
"$root/tools/build.sh"
ctest --test-dir "$build" -R '^(AiScreensTest|OptionRender|TaskPageTest|CalendarPageTest|TaskCreatePageTest|quick\.course_pages|FocusScreensTest)$' -j "${MIRAVET_JOBS:-3}"
MIRAVET_WRITE_TUTORIAL_PICTURES="$root/app" ctest --test-dir "$build" -R '^TutorialPictures$' >/dev/null || true
"$root/tools/build.sh"
ctest --test-dir "$build" -R '^TutorialPictures$' --output-on-failure
git -C "$root" status --short -- app/assets/tutorial
