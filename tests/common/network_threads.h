#pragma once

#include <dirent.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

// Qt's network access managers do their work on threads of their own ("QNetworkAccessManager
// thread", which the kernel knows by its first 15 bytes). Such a thread keeps OpenSSL's state for
// itself (its error queue, its random generators), which OpenSSL frees as the thread ends. Qt lets
// the thread end on its own once a manager is gone: a process that exits just then can run
// OpenSSL's clean-up at exit before that thread has freed its state, and the state is then never
// freed (the sanitizer tree's leak check reports it, now and then, under load).
namespace network_threads {

// How many of this process's threads are network access managers' threads.
inline int count()
{
    int found = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return 0;
    }
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        found += name.rfind("QNetworkAccess", 0) == 0;
    }
    closedir(tasks);
    return found;
}

// Waits, at most `limit`, until no such thread is left: a thread leaves the kernel's list only
// once it has ended entirely, its thread-local state freed.
inline void awaitEnd(std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (count() > 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Declared first in a main: when main returns, the objects after it (the application among them)
// are gone and their managers with them; this then waits for their threads before the process
// goes on to its clean-up at exit.
struct EndTheirThreadsFirst {
    EndTheirThreadsFirst() = default;
    EndTheirThreadsFirst(const EndTheirThreadsFirst&) = delete;
    EndTheirThreadsFirst& operator=(const EndTheirThreadsFirst&) = delete;
    ~EndTheirThreadsFirst() { awaitEnd(); }
};

}  // namespace network_threads
