#include "utils/locator.h"

std::map<Locator::Key, std::shared_ptr<void>>& Locator::entries()
{
    static std::map<Key, std::shared_ptr<void>> map;
    return map;
}

void Locator::reset()
{
    // Swap first: destroying a value may touch the locator again.
    std::map<Key, std::shared_ptr<void>> old;
    old.swap(entries());
}
