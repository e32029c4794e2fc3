#include "database/quarn_x.h"

#include "database/store_folder.h"
#include "utils/clock.h"

#include <quarn/quarn.h>

#include <QCoreApplication>
#include <QCoroFuture>
#include <QFile>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <exception>

namespace {

struct ReadyOutcome {
    bool moved = false;
    std::exception_ptr failure;
};

}  // namespace

QString QuarnX::storeFolder()
{
    return StoreFolder::dataFolder();
}

QCoro::Task<bool> QuarnX::readyFolder(std::shared_ptr<StoreFolderMove> move, std::function<void()> slow)
{
    auto promise = std::make_shared<QPromise<ReadyOutcome>>();
    QFuture<ReadyOutcome> done = promise->future();
    promise->start();
    // The thread holds the move too: it goes on to its end even if nobody waits any more.
    QThreadPool::globalInstance()->start([promise, move] {
        ReadyOutcome outcome;
        try {
            outcome.moved = StoreFolder::ready(*move);
        } catch (...) {
            outcome.failure = std::current_exception();
        }
        promise->addResult(std::move(outcome));
        promise->finish();
    });
    std::unique_ptr<TimerHandle> notice;
    if (slow) {
        notice = TimerSource::instance().singleShot(kSlowAfter, std::move(slow));
    }
    const ReadyOutcome outcome = co_await done;
    notice.reset();
    if (outcome.failure) {
        std::rethrow_exception(outcome.failure);
    }
    co_return outcome.moved;
}

QCoro::Task<> QuarnX::initForApp(std::function<void()> slow)
{
    // The platform's known folders need the application object.
    Q_ASSERT(QCoreApplication::instance());
    const QString folder = storeFolder();
    QCoro::Task<bool> readying =
        readyFolder(std::make_shared<StoreFolderMove>(StoreFolder::legacyFolder(), folder), std::move(slow));
    co_await std::move(readying);
    quarn::Quarn().init(QFile::encodeName(folder).toStdString());
}
