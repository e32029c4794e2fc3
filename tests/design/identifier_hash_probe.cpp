/*
 * Prints identifierHash of its first argument as one decimal line, so another process can compare
 * it; no argument means a null string.
 */
#include "../common/helper_main.h"

#include "design/identifier_hash.h"

#include <cstdio>

static int identifierHashProbeMain(int argc, char** argv)
{
    const QString text = argc > 1 ? QString::fromUtf8(argv[1]) : QString();
    std::printf("%u\n", identifierHash(text));
    return 0;
}

MIRAVET_HELPER_MAIN("identifier_hash_probe", identifierHashProbeMain);
