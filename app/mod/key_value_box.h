#pragma once

#include <quarn/value.h>

#include <QCoroTask>
#include <QString>

#include <memory>

// One box of the store as the feature code that keeps its own keys in it sees it: a value by
// text key, written and deleted asynchronously. The database helper hands these out for its
// boxes; tests use MemoryKeyValueBox.
class KeyValueBox {
public:
    virtual ~KeyValueBox() = default;

    // The value under the key; null when there is none.
    virtual std::shared_ptr<const quarn::Value> get(const QString& key) const = 0;
    // Complete when the box has the change; a failed write arrives as an exception.
    virtual QCoro::Task<> put(const QString& key, quarn::Value value) = 0;
    virtual QCoro::Task<> remove(const QString& key) = 0;
};
