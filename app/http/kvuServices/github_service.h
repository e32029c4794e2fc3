#pragma once

#include "utils/tuple.h"

#include <QStringList>

#include <QCoroTask>

#include <exception>

class HttpClient;

// The contributors of the program's source repository, for the credits page, from the public
// REST interface of the code-hosting service. Never fails: when the service cannot be reached
// or says nothing usable, the built-in list stands in.
class GitHubService {
public:
    GitHubService() = default;

    // (the failure, converted, or null; the handles, never empty). Only the first page of the
    // answer is read, without authentication.
    QCoro::Task<Tuple<std::exception_ptr, QStringList>> getContributors(HttpClient& client);

    static QStringList builtInContributors();
};
