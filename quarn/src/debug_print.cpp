/*
 * Sends debug lines to one process-wide printer function, or to standard error while none is set;
 * setting an empty function restores that default.
 */
#include "quarn/debug_print.h"

#include <iostream>

namespace quarn {

namespace {

std::function<void(const std::string&)>& printer()
{
    static std::function<void(const std::string&)> p;
    return p;
}

}  // namespace

void debugPrint(const std::string& line)
{
    if (printer()) {
        printer()(line);
    } else {
        std::cerr << line << '\n';
    }
}

void setDebugPrinter(std::function<void(const std::string&)> p)
{
    printer() = std::move(p);
}

}  // namespace quarn
