#pragma once

#include "mod/key_value_box.h"

#include <QList>
#include <QString>

#include <stdexcept>

// A box held in memory, for tests: keys keep the order in which they were first put, and the
// next write can be made to fail.
class MemoryKeyValueBox final : public KeyValueBox {
public:
    class WriteFailed : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    std::shared_ptr<const quarn::Value> get(const QString& key) const override;
    QCoro::Task<> put(const QString& key, quarn::Value value) override;
    QCoro::Task<> remove(const QString& key) override;

    bool contains(const QString& key) const;
    QList<QString> keys() const;
    // Writes (puts and removes) that reached the box, failed ones included.
    int writeCount() const { return m_writes; }
    // The next put or remove throws WriteFailed and leaves the box as it was.
    void failNextWrite() { m_failNext = true; }

private:
    void startWrite();

    QList<std::pair<QString, std::shared_ptr<const quarn::Value>>> m_entries;
    int m_writes = 0;
    bool m_failNext = false;
};
