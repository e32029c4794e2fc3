#pragma once

#include <QAbstractListModel>
#include <QVariant>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

// The signal side of a reactive list: a list model whose views update on add, remove, sort and
// explicit refresh, plus one changed() signal for observers that only want to know "something
// changed" (the sync services, the task upkeep).
class ListModelBase : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY changed)

public:
    using QAbstractListModel::QAbstractListModel;

    enum Roles { ModelDataRole = Qt::UserRole + 1 };

    virtual int count() const = 0;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : count(); }
    QHash<int, QByteArray> roleNames() const override { return {{ModelDataRole, "modelData"}}; }

    // Items were changed in place: every row is re-read and observers are told.
    void refresh();

signals:
    void changed();
};

// A reactive list of plain values. Subclasses add roles by overriding roleNames() and
// itemData(); the default exposes each item whole as "modelData".
template <typename T>
class ReactiveList : public ListModelBase {
public:
    using ListModelBase::ListModelBase;

    int count() const override { return static_cast<int>(m_items.size()); }
    const std::vector<T>& items() const { return m_items; }
    // For in-place edits; call refresh() afterwards.
    std::vector<T>& items() { return m_items; }
    const T& at(int row) const { return m_items.at(static_cast<size_t>(row)); }
    T& at(int row) { return m_items.at(static_cast<size_t>(row)); }
    bool isEmpty() const { return m_items.empty(); }

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override
    {
        if (!index.isValid() || index.row() < 0 || index.row() >= count()) {
            return {};
        }
        return itemData(at(index.row()), role);
    }

    void add(T item)
    {
        beginInsertRows({}, count(), count());
        m_items.push_back(std::move(item));
        endInsertRows();
        emit changed();
    }

    void insert(int row, T item)
    {
        row = std::clamp(row, 0, count());
        beginInsertRows({}, row, row);
        m_items.insert(m_items.begin() + row, std::move(item));
        endInsertRows();
        emit changed();
    }

    bool removeAt(int row)
    {
        if (row < 0 || row >= count()) {
            return false;
        }
        beginRemoveRows({}, row, row);
        m_items.erase(m_items.begin() + row);
        endRemoveRows();
        emit changed();
        return true;
    }

    // Removes every item the predicate accepts; returns how many went.
    int removeWhere(const std::function<bool(const T&)>& pred)
    {
        int removed = 0;
        for (int row = count() - 1; row >= 0; --row) {
            if (pred(at(row))) {
                beginRemoveRows({}, row, row);
                m_items.erase(m_items.begin() + row);
                endRemoveRows();
                ++removed;
            }
        }
        if (removed > 0) {
            emit changed();
        }
        return removed;
    }

    void assign(std::vector<T> items)
    {
        beginResetModel();
        m_items = std::move(items);
        endResetModel();
        emit changed();
    }

    void clear() { assign({}); }

    // Stable sort, so equal items keep their order.
    void sort(const std::function<bool(const T&, const T&)>& less)
    {
        emit layoutAboutToBeChanged();
        std::stable_sort(m_items.begin(), m_items.end(), less);
        emit layoutChanged();
        emit changed();
    }

protected:
    virtual QVariant itemData(const T& item, int role) const
    {
        if (role == ModelDataRole) {
            return QVariant::fromValue(item);
        }
        return {};
    }

private:
    std::vector<T> m_items;
};
