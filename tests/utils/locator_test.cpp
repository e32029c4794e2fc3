/*
 * Covers three helpers: the Locator registry, the observable Holder and the ReactiveList model.
 * The registry is static and shared by all tests, so the fixture empties it after each one.
 * Service reports its destruction to an outside counter, which makes ownership visible, and
 * Counter does the same for signals.
 */
#include "utils/holder.h"
#include "utils/locator.h"
#include "utils/reactive_list.h"


#include <gtest/gtest.h>

namespace {

struct Service {
    explicit Service(int v, int* destroyed = nullptr) : value(v), destroyedCount(destroyed) {}
    ~Service()
    {
        if (destroyedCount) {
            ++*destroyedCount;
        }
    }
    int value;
    int* destroyedCount;
};

// Counts the emissions of one signal.
struct Counter {
    // Works for signals with arguments too, since Qt lets a slot take fewer than the signal sends.
    // The connection captures this, so a Counter must stay where it was built and outlive the
    // sender's last emission of that signal.
    template <typename Sender, typename Signal>
    Counter(Sender* sender, Signal signal)
    {
        QObject::connect(sender, signal, [this] { ++count; });
    }
    int count = 0;
};

struct Other {
    int value = 0;
};

class LocatorTest : public ::testing::Test {
protected:
    // Runs after the test body's locals are gone. A Service with a counter on the stack must
    // therefore leave the registry before its test returns.
    void TearDown() override { Locator::reset(); }
};

}  // namespace

TEST_F(LocatorTest, TypeAndTagTogetherNameARegistration)
{
    Locator::put(std::make_unique<Service>(1));
    Locator::put(std::make_unique<Service>(2), QStringLiteral("db"));
    Locator::put(std::make_unique<Other>(Other{3}), QStringLiteral("db"));

    EXPECT_EQ(Locator::find<Service>().value, 1);
    EXPECT_EQ(Locator::find<Service>(QStringLiteral("db")).value, 2);
    EXPECT_EQ(Locator::find<Other>(QStringLiteral("db")).value, 3);
    // Other is registered only under "db", and a lookup without a tag does not fall back to it:
    // tryFind gives null, find throws.
    EXPECT_FALSE(Locator::isRegistered<Other>());
    EXPECT_EQ(Locator::tryFind<Other>(), nullptr);
    EXPECT_THROW(Locator::find<Other>(), Locator::NotFound);
    EXPECT_THROW(Locator::find<Service>(QStringLiteral("scholar")), Locator::NotFound);
}

TEST_F(LocatorTest, PutReplacesAndRemoveDestroys)
{
    int destroyed = 0;
    Service* first = Locator::put(std::make_unique<Service>(1, &destroyed));
    EXPECT_EQ(&Locator::find<Service>(), first);
    // The replaced object is destroyed at once, so first dangles from here on.
    Locator::put(std::make_unique<Service>(2, &destroyed));
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(Locator::find<Service>().value, 2);

    EXPECT_TRUE(Locator::remove<Service>());
    EXPECT_EQ(destroyed, 2);
    EXPECT_FALSE(Locator::isRegistered<Service>());
    EXPECT_FALSE(Locator::remove<Service>());
}

TEST_F(LocatorTest, SharedValuesStayAliveWhileTheCallerHoldsThem)
{
    int destroyed = 0;
    auto shared = std::make_shared<Service>(7, &destroyed);
    Locator::put(shared, QStringLiteral("option"));
    // Drops only the registry's share; the local pointer keeps the object alive.
    Locator::remove<Service>(QStringLiteral("option"));
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(shared->value, 7);
}

TEST(Holder, SetNotifiesOnChangeAndRefreshAlways)
{
    Holder<int> holder(1);
    Counter spy(&holder, &HolderBase::changed);
    holder.set(1);
    EXPECT_EQ(spy.count, 0);
    holder.set(2);
    EXPECT_EQ(spy.count, 1);
    // Changed in place: only an explicit refresh tells the observers.
    holder.value() = 5;
    EXPECT_EQ(spy.count, 1);
    holder.refresh();
    EXPECT_EQ(spy.count, 2);
    EXPECT_EQ(holder.value(), 5);
}

TEST(ReactiveList, NotifiesViewsAndObserversOnEveryKindOfChange)
{
    ReactiveList<QString> list;
    Counter changed(&list, &ListModelBase::changed);
    Counter inserted(&list, &QAbstractItemModel::rowsInserted);
    Counter removed(&list, &QAbstractItemModel::rowsRemoved);
    Counter layout(&list, &QAbstractItemModel::layoutChanged);
    Counter data(&list, &QAbstractItemModel::dataChanged);

    list.add(QStringLiteral("b"));
    list.add(QStringLiteral("c"));
    list.insert(0, QStringLiteral("a"));
    EXPECT_EQ(inserted.count, 3);
    EXPECT_EQ(list.rowCount(), 3);
    EXPECT_EQ(list.data(list.index(0), ListModelBase::ModelDataRole).toString(), QStringLiteral("a"));

    // Descending order turns a, b, c into c, b, a, reported as one layout change, not as removed
    // and inserted rows.
    list.sort([](const QString& l, const QString& r) { return l > r; });
    EXPECT_EQ(layout.count, 1);
    EXPECT_EQ(list.at(0), QStringLiteral("c"));

    // Row 2 is now "a"; row 5 does not exist, which yields false.
    EXPECT_TRUE(list.removeAt(2));
    EXPECT_FALSE(list.removeAt(5));
    EXPECT_EQ(list.removeWhere([](const QString& s) { return s == QStringLiteral("c"); }), 1);
    EXPECT_EQ(removed.count, 2);
    EXPECT_EQ(list.items(), std::vector<QString>{QStringLiteral("b")});

    // Writing through the reference emits nothing; refresh() then announces the new data.
    list.at(0) = QStringLiteral("B");
    list.refresh();
    EXPECT_EQ(data.count, 1);
    // add ×3, sort, removeAt, removeWhere, refresh; the failed removeAt changed nothing.
    EXPECT_EQ(changed.count, 7);
    // Only one row is left, so row 4 must give an invalid QVariant.
    EXPECT_FALSE(list.data(list.index(4), ListModelBase::ModelDataRole).isValid());
}
