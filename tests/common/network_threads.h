#pragma once

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

// The process's other threads, each with the state the kernel reports for it ('S' asleep, 'R'
// running or ready to run, ...).
inline std::vector<std::pair<std::string, char>> otherThreads()
{
    std::vector<std::pair<std::string, char>> threads;
    const std::string self = std::to_string(getpid());
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return threads;
    }
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.' || self == entry->d_name) {
            continue;
        }
        std::ifstream stat(std::string("/proc/self/task/") + entry->d_name + "/stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t nameEnd = line.rfind(')');
        const char state = nameEnd != std::string::npos && nameEnd + 2 < line.size() ? line[nameEnd + 2] : '?';
        threads.emplace_back(entry->d_name, state);
    }
    closedir(tasks);
    return threads;
}

// Waits, at most `limit`, until every other thread has ended or has slept, the same threads, for
// `quiet`. Qt's wait for a thread returns once the thread's own work is done; the thread then
// still runs its clean-up at thread exit (thread-local destructors, the sanitizer's record of the
// thread). The leak check at exit stops and reads every thread, and a thread caught half through
// that clean-up crashes it ("Tracer caught signal 11"). Threads that live as long as the process
// (GLib's, D-Bus's) sleep throughout and cost `quiet` once.
inline void awaitOtherThreadsAtRest(std::chrono::milliseconds quiet = std::chrono::milliseconds(60),
                                    std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto until = std::chrono::steady_clock::now() + limit;
    std::vector<std::pair<std::string, char>> before = otherThreads();
    auto restingSince = std::chrono::steady_clock::now();
    while (!before.empty() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::vector<std::pair<std::string, char>> now = otherThreads();
        bool asleep = true;
        for (const auto& thread : now) {
            asleep = asleep && thread.second == 'S';
        }
        if (now != before || !asleep) {
            restingSince = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - restingSince >= quiet) {
            return;
        }
        before = std::move(now);
    }
}

#if defined(__SANITIZE_ADDRESS__)
#define MIRAVET_LEAK_CHECK_AT_EXIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MIRAVET_LEAK_CHECK_AT_EXIT 1
#endif
#endif

// Declared first in a main: when main returns, the objects after it (the application among them)
// are gone and their managers with them; this then waits for their threads before the process
// goes on to its clean-up at exit. Built with the address sanitizer, it also lets every thread
// that is ending finish before the leak check reads them: once as main returns, and again after
// the destructors of objects that live until exit (the handler it registers runs after them and
// before the sanitizer's own, registered as the process started).
struct EndTheirThreadsFirst {
    EndTheirThreadsFirst()
    {
#ifdef MIRAVET_LEAK_CHECK_AT_EXIT
        std::atexit([] { awaitOtherThreadsAtRest(); });
#endif
    }
    EndTheirThreadsFirst(const EndTheirThreadsFirst&) = delete;
    EndTheirThreadsFirst& operator=(const EndTheirThreadsFirst&) = delete;
    ~EndTheirThreadsFirst()
    {
        awaitEnd();
#ifdef MIRAVET_LEAK_CHECK_AT_EXIT
        awaitOtherThreadsAtRest();
#endif
    }
};

}  // namespace network_threads
