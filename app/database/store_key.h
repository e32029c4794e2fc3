#pragma once

#include <QString>

#include <string>

// Keys, box names and the store's messages cross between Qt and the box store as UTF-8.
inline std::string storeKey(const QString& text)
{
    return text.toStdString();
}
