#pragma once

#include <QString>

#include <QCoroTask>

#include <functional>

// The start-up self-test of LAN sync ("--lan-selftest"): starts this device's server, pairs the
// client with it by its own address and code, pulls, pushes, and shows the address rule on three
// ways of writing one address. Each step is one line for the debug console, without the "[lan]"
// prefix and never with a token. A failure ends the test and reaches the caller.
QCoro::Task<void> runLanSelfTest(std::function<void(const QString&)> line);

// The 6 s start-up job: registers the client's change signal, loads the pairing and starts
// automatic sync.
QCoro::Task<void> startLanClientSync();
