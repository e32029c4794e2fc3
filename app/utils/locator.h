#pragma once

#include <QString>

#include <map>
#include <memory>
#include <stdexcept>
#include <typeindex>
#include <utility>

// The process-wide service locator: shared values and controllers registered by type and an
// optional tag ("db", "scholar", "optionController", …). The locator owns what is put into it
// and keeps it until it is removed or replaced. UI thread only.
class Locator {
public:
    class NotFound : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // Registers `value` under its type and `tag`, replacing (and destroying) an earlier one.
    template <typename T>
    static T* put(std::unique_ptr<T> value, const QString& tag = {})
    {
        T* raw = value.get();
        entries()[key<T>(tag)] = std::shared_ptr<void>(std::move(value));
        return raw;
    }
    template <typename T>
    static T* put(std::shared_ptr<T> value, const QString& tag = {})
    {
        T* raw = value.get();
        entries()[key<T>(tag)] = std::static_pointer_cast<void>(std::move(value));
        return raw;
    }

    // The registered value; throws NotFound when there is none.
    template <typename T>
    static T& find(const QString& tag = {})
    {
        if (T* found = tryFind<T>(tag)) {
            return *found;
        }
        throw NotFound(std::string("nothing registered for ") + typeid(T).name() +
                       (tag.isEmpty() ? std::string() : " tagged " + tag.toStdString()));
    }

    template <typename T>
    static T* tryFind(const QString& tag = {})
    {
        const auto& map = entries();
        const auto it = map.find(key<T>(tag));
        return it == map.end() ? nullptr : static_cast<T*>(it->second.get());
    }

    template <typename T>
    static bool isRegistered(const QString& tag = {})
    {
        return entries().count(key<T>(tag)) != 0;
    }

    // Removes and destroys the registration; false when there was none.
    template <typename T>
    static bool remove(const QString& tag = {})
    {
        return entries().erase(key<T>(tag)) != 0;
    }

    // Drops every registration (tests only: the program keeps them for the life of the process).
    static void reset();

private:
    using Key = std::pair<std::type_index, QString>;

    template <typename T>
    static Key key(const QString& tag)
    {
        return {std::type_index(typeid(T)), tag};
    }

    static std::map<Key, std::shared_ptr<void>>& entries();
};
