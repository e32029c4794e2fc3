#include "mod/task/task_tags.h"

#include "database/database_helper.h"
#include "mod/backup/change_ledger.h"
#include "mod/database_mod_ext.h"
#include "model/shared_values.h"
#include "utils/locator.h"
#include "utils/run_detached.h"

#include <QPointer>

#include <optional>
#include <utility>

std::uint32_t tagPaletteColorOf(const QString& tag)
{
    std::uint32_t h = 0;
    for (const QChar c : tag) {
        h = (h * 31u + c.unicode()) & 0x7fffffffu;
    }
    return kTagPalette[h % kTagPalette.size()];
}

std::uint32_t tagColorOf(const QString& tag)
{
    try {
        if (DatabaseHelper* db = _tagDb()) {
            if (const std::optional<std::uint32_t> stored = DatabaseModExt::getTagColor(*db, tag)) {
                return *stored;
            }
        }
    } catch (...) {
        // An unreadable colour map leaves the palette colour.
    }
    return tagPaletteColorOf(tag);
}

DatabaseHelper* _tagDb()
{
    try {
        return Locator::tryFind<DatabaseHelper>(SharedTags::db);
    } catch (...) {
        return nullptr;
    }
}

QStringList tagPickerOffer(const QStringList& library, const QStringList& taskTags)
{
    QStringList offer;
    for (const QString& tag : library) {
        if (!taskTags.contains(tag)) {
            offer.append(tag);
        }
    }
    return offer;
}

QString tagPickerSubmit(const QString& input)
{
    return input.trimmed();
}

// ---- the manager ----

TagManagerState::TagManagerState(std::function<void()> onChanged, QObject* parent)
    : QObject(parent), m_onChanged(std::move(onChanged))
{
    try {
        if (DatabaseHelper* db = _tagDb()) {
            m_working = DatabaseModExt::getTagLibrary(*db);
        }
    } catch (...) {
        m_working.clear();
    }
    m_saved = m_working;
}

QString TagManagerState::add(const QString& input)
{
    const QString tag = input.trimmed();
    if (tag.isEmpty()) {
        return input;
    }
    if (m_working.contains(tag)) {
        return {};
    }
    m_working.append(tag);
    emit tagsChanged();
    startSave();
    return {};
}

void TagManagerState::remove(const QString& tag)
{
    if (m_working.removeOne(tag)) {
        emit tagsChanged();
        startSave();
    }
}

void TagManagerState::move(int from, int to)
{
    if (from < 0 || from >= m_working.size() || to < 0 || to >= m_working.size() || from == to) {
        return;
    }
    m_working.move(from, to);
    emit tagsChanged();
    startSave();
}

void TagManagerState::pickColor(const QString& tag, quint32 argb)
{
    ++m_pending;
    QPointer<TagManagerState> self(this);
    runDetached([self, tag, argb]() { return self->_storeColor(tag, argb); }, QStringLiteral("[Miravet]"));
}

void TagManagerState::startSave()
{
    ++m_pending;
    QPointer<TagManagerState> self(this);
    runDetached([self]() { return self->_save(); }, QStringLiteral("[Miravet]"));
}

QCoro::Task<void> TagManagerState::_save()
{
    // Counted by the caller; every way out below settles once.
    QPointer<TagManagerState> self(this);
    const std::function<void()> onChanged = m_onChanged;
    DatabaseHelper* db = _tagDb();
    if (m_working == m_saved || !db) {
        --m_pending;
        emit settled();
        co_return;
    }
    // What is written becomes the saved list: a change made while this write waits is compared
    // with it by its own save.
    const QStringList written = m_working;
    // Only the student's own changes since the last save go into the library as it is now: a
    // tag a merge added or removed while the manager was open stays added or removed (the
    // manager read the library when it opened), since every difference written counts as a
    // change made here.
    QStringList library;
    try {
        const QStringList stored = DatabaseModExt::getTagLibrary(*db);
        for (const QString& tag : written) {
            if (stored.contains(tag) || !m_saved.contains(tag)) {
                library.append(tag);
            }
        }
        for (const QString& tag : stored) {
            if (!written.contains(tag) && !m_saved.contains(tag)) {
                library.append(tag);
            }
        }
    } catch (...) {
        library = written;
    }
    try {
        QCoro::Task<> write = DatabaseModExt::setTagLibrary(*db, library);
        // Stamped as it is made (the library holds it already).
        ChangeLedger::noteLocalChanges(*db);
        co_await std::move(write);
    } catch (...) {
        if (self) {
            --self->m_pending;
            emit self->settled();
        }
        throw;
    }
    if (self) {
        self->m_saved = written;
    }
    if (onChanged) {
        onChanged();
    }
    if (self) {
        emit self->changeReported();
    }
    if (self) {
        --self->m_pending;
        emit self->settled();
    }
}

QCoro::Task<void> TagManagerState::_storeColor(QString tag, std::uint32_t argb)
{
    QPointer<TagManagerState> self(this);
    const std::function<void()> onChanged = m_onChanged;
    try {
        if (DatabaseHelper* db = _tagDb()) {
            QCoro::Task<> write = DatabaseModExt::setTagColor(*db, tag, argb);
            ChangeLedger::noteLocalChanges(*db);
            co_await std::move(write);
        }
    } catch (...) {
        // The pick still counts as a change below; the colour shown is what the store holds.
    }
    if (self) {
        ++self->m_colorVersion;
        emit self->colorVersionChanged();
    }
    if (onChanged) {
        onChanged();
    }
    if (self) {
        emit self->changeReported();
    }
    if (self) {
        --self->m_pending;
        emit self->settled();
    }
}
