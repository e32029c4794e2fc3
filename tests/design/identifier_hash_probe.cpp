#include "design/identifier_hash.h"

#include <cstdio>

int main(int argc, char** argv)
{
    const QString text = argc > 1 ? QString::fromUtf8(argv[1]) : QString();
    std::printf("%u\n", identifierHash(text));
    return 0;
}
