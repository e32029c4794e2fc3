#pragma once

#include <QAbstractListModel>
#include <QVariant>

#include <algorithm>
#include <functional>
#include <iterator>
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

protected:
    // Emits changed() now, or once when the outermost ListChangeBatch on this list ends.
    void notifyChanged();

private:
    friend class ListChangeBatch;
    int m_batchDepth = 0;
    bool m_changePending = false;
};

// Holds back a list's changed() while it lives: observers that rebuild on it (the to-do view,
// the calendar page, the sync services) hear once, when the outermost batch ends, and only if
// the list changed meanwhile. The model's row signals still go out as they happen, so views stay
// in step with the rows. For work that makes many changes in one go, such as an upkeep pass.
class ListChangeBatch {
public:
    explicit ListChangeBatch(ListModelBase& list) : m_list(list) { ++m_list.m_batchDepth; }
    ~ListChangeBatch()
    {
        if (--m_list.m_batchDepth == 0 && m_list.m_changePending) {
            m_list.m_changePending = false;
            emit m_list.changed();
        }
    }
    ListChangeBatch(const ListChangeBatch&) = delete;
    ListChangeBatch& operator=(const ListChangeBatch&) = delete;

private:
    ListModelBase& m_list;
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
        notifyChanged();
    }

    // Appends every item as one change: one row insertion, one changed().
    void addAll(std::vector<T> items)
    {
        if (items.empty()) {
            return;
        }
        beginInsertRows({}, count(), count() + static_cast<int>(items.size()) - 1);
        m_items.insert(m_items.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
        endInsertRows();
        notifyChanged();
    }

    void insert(int row, T item)
    {
        row = std::clamp(row, 0, count());
        beginInsertRows({}, row, row);
        m_items.insert(m_items.begin() + row, std::move(item));
        endInsertRows();
        notifyChanged();
    }

    bool removeAt(int row)
    {
        if (row < 0 || row >= count()) {
            return false;
        }
        beginRemoveRows({}, row, row);
        m_items.erase(m_items.begin() + row);
        endRemoveRows();
        notifyChanged();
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
            notifyChanged();
        }
        return removed;
    }

    void assign(std::vector<T> items)
    {
        beginResetModel();
        m_items = std::move(items);
        endResetModel();
        notifyChanged();
    }

    void clear() { assign({}); }

    // The model's own sort(column, order) and itemData(index) stay callable beside ours.
    using ListModelBase::itemData;
    using ListModelBase::sort;

    // Stable sort, so equal items keep their order.
    void sort(const std::function<bool(const T&, const T&)>& less)
    {
        emit layoutAboutToBeChanged();
        std::stable_sort(m_items.begin(), m_items.end(), less);
        emit layoutChanged();
        notifyChanged();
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
