#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <functional>
#include <memory>
#include <unistd.h>

// For helper programs driven line by line by their test: calls `handle` with each line read on
// standard input (trimmed, without its newline) and quits the application's loop when the input
// ends. The lines are read while the returned notifier lives.
inline std::unique_ptr<QSocketNotifier> readStdinLines(QCoreApplication& app, std::function<void(const QString&)> handle)
{
    auto input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    QSocketNotifier* notifier = input.get();
    auto pending = std::make_shared<QByteArray>();
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier, pending, handle = std::move(handle)]() {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            notifier->setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending->append(buffer, n);
        qsizetype newline;
        while ((newline = pending->indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending->left(newline)).trimmed();
            pending->remove(0, newline + 1);
            handle(line);
        }
    });
    return input;
}
