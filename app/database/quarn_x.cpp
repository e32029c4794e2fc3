/*
 * Readies the folder the box store lives in at start-up and then hands it to the store. initForApp
 * makes one StoreFolderMove, readyFolder runs it on a pool thread while the caller awaits, and the
 * same object is then asked whether an older store stayed behind. The store gets its folder only
 * after the move has ended, and a failed move throws past that step.
 */
#include "database/quarn_x.h"

#include "database/box_opening_thread.h"
#include "database/store_folder.h"
#include "services/user_notice.h"
#include "utils/dev_log.h"
#include "utils/clock.h"

#include <quarn/quarn.h>

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <exception>

namespace {

// Carries an exception out of the pool thread as a value, so the awaiting coroutine can drop its
// timer first and rethrow on its own side.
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
    // QPromise can only be moved, while the pool's task must be copyable, hence the shared
    // pointer.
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
    // Dropped before the outcome is looked at, so the timer is gone on the failing path too.
    notice.reset();
    if (outcome.failure) {
        std::rethrow_exception(outcome.failure);
    }
    co_return outcome.moved;
}

void QuarnX::tellEarlierStoreLeft(const StoreFolderMove& move)
{
    if (!move.earlierStoreLeft()) {
        return;
    }
    const QString from = QDir::toNativeSeparators(move.source());
    devLog(QStringLiteral("[boot]"), QStringLiteral("文稿文件夹里还有早先的数据，数据文件夹里已有数据 → 没有搬，告诉用户"));
    UserNotice::showWhenShown(
        QStringLiteral("文稿文件夹（%1）里还有早先版本的 Miravet 留下的数据。现在的数据文件夹（%2）里已经有数据，所以没有把它们搬过来，"
                       "这里也看不到其中的待办和设置。它们原样留在文稿文件夹里，没有改动；要找回，可以用早先的版本「导出数据」，"
                       "再在这里「导入数据」。")
            .arg(from, QDir::toNativeSeparators(move.target())));
}

QCoro::Task<> QuarnX::initForApp(std::function<void()> slow)
{
    // The platform's known folders need the application object.
    Q_ASSERT(QCoreApplication::instance());
    const QString folder = storeFolder();
    auto move = std::make_shared<StoreFolderMove>(StoreFolder::legacyFolder(), folder);
    QCoro::Task<bool> readying = readyFolder(move, std::move(slow));
    co_await std::move(readying);
    // The moved flag is not enough here: run() gives false both for nothing to move and for a
    // target already in use.
    tellEarlierStoreLeft(*move);
    quarn::Quarn().init(QFile::encodeName(folder).toStdString());
    // A large or damaged box is read away from the window's thread.
    quarn::Quarn().setOffloader(&BoxOpeningThread::instance());
}
