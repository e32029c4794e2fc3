#pragma once

#include <functional>
#include <string>

namespace quarn {

// Where the store's two recovery notices go ("Restoring compacted file.", "Recovering corrupted
// box."): standard error unless the program installs its own printer.
void debugPrint(const std::string& line);
void setDebugPrinter(std::function<void(const std::string&)> printer);

}  // namespace quarn
