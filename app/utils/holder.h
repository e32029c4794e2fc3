#pragma once

#include <QObject>

#include <concepts>
#include <utility>

// The signal side of a reactive value: observers connect to changed().
class HolderBase : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Tells observers the value changed even when it compares equal: shared objects are changed
    // in place and then refreshed explicitly.
    void refresh() { emit changed(); }

signals:
    void changed();
};

// A reactive value: set() notifies when the value differs (or always, for types without ==);
// value() gives the value to change in place, followed by refresh().
template <typename T>
class Holder : public HolderBase {
public:
    explicit Holder(T initial = T{}, QObject* parent = nullptr) : HolderBase(parent), m_value(std::move(initial)) {}

    const T& value() const { return m_value; }
    T& value() { return m_value; }

    void set(T value)
    {
        if constexpr (std::equality_comparable<T>) {
            if (value == m_value) {
                return;
            }
        }
        m_value = std::move(value);
        emit changed();
    }

private:
    T m_value;
};
