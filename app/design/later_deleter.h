#pragma once

#include <QObject>

#include <memory>

// Owns the state object of an open sheet. The sheet's popup is let go with deleteLater when it
// closes and may still read its state until then, so the state goes the same way, after it.
struct LaterDeleter {
    void operator()(QObject* object) const
    {
        if (object) {
            object->deleteLater();
        }
    }
};

template <typename T>
using SheetStatePtr = std::unique_ptr<T, LaterDeleter>;
