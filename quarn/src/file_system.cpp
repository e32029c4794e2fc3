/*
 * Joins a folder and a name after trimming the folder's trailing separators: "/a//" and "b" give
 * "/a/b", while a lone "/" is kept.
 */
#include "quarn/file_system.h"

namespace quarn {

char pathSeparator()
{
#ifdef _WIN32
    return '\\';
#else
    return '/';
#endif
}

std::string joinPath(const std::string& dir, const std::string& name)
{
    std::string left = dir;
    while (left.size() > 1 && (left.back() == pathSeparator() || left.back() == '/')) {
        left.pop_back();
    }
    if (left.empty()) {
        return name;
    }
    if (left.back() == pathSeparator() || left.back() == '/') {
        return left + name;
    }
    return left + pathSeparator() + name;
}

}  // namespace quarn
