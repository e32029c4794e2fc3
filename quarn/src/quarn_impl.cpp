/*
 * Keeps the open boxes by lower-case name and opens, finds and deletes them. An opening first
 * looks for an open box, then for an opening under way, and only then starts a read, through the
 * offloader if there is one and otherwise through the scheduler. Reading builds the box without
 * touching the maps; adopting it afterwards makes it visible to lookups. The home path is read at
 * each opening or deletion, so init has to come first.
 */
#include "quarn/quarn_impl.h"

#include "quarn/quarn.h"

namespace quarn {

QuarnImpl& Quarn()
{
    // Constructed before the instance and so destroyed after it, since the instance keeps a
    // pointer to it.
    static InlineScheduler scheduler;
    static QuarnImpl instance(scheduler);
    return instance;
}

QuarnImpl::QuarnImpl(Scheduler& scheduler, FileSystem& fs) : m_scheduler(&scheduler), m_manager(fs, scheduler)
{
    registerInternalAdapters();
}

// Changes only ASCII letters, so "Users" and "users" name one box while all other bytes stay as
// they are.
std::string QuarnImpl::lowerCase(const std::string& name)
{
    std::string lower = name;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
    }
    return lower;
}

void QuarnImpl::init(std::string path)
{
    m_homePath = std::move(path);
}

Future<std::shared_ptr<BoxImpl>> QuarnImpl::openBox(const std::string& name)
{
    const std::string lname = lowerCase(name);
    if (auto it = m_boxes.find(lname); it != m_boxes.end()) {
        return Future<std::shared_ptr<BoxImpl>>::ready(it->second);
    }
    if (auto it = m_opening.find(lname); it != m_opening.end()) {
        return it->second;
    }
    // Registered before the first wait, so a second caller joins this opening.
    Future<std::shared_ptr<BoxImpl>> pending;
    m_opening.emplace(lname, pending);
    if (m_offloader) {
        auto read = std::make_shared<Result<std::shared_ptr<BoxImpl>>>(QuarnError::quarn("The box was not read."));
        m_offloader->run([this, lname, read] { *read = readBox(lname); },
                         [this, lname, pending, read] {
                             auto result = adopt(lname, std::move(*read));
                             // Erased before completing, so a continuation that asks for this name
                             // finds the adopted box, or after a failure starts a new opening
                             // instead of joining the finished one.
                             m_opening.erase(lname);
                             pending.complete(std::move(result));
                         });
        return pending;
    }
    m_scheduler->post([this, lname, pending] {
        auto result = adopt(lname, readBox(lname));
        m_opening.erase(lname);
        pending.complete(std::move(result));
    });
    return pending;
}

// May run on the offloader, so it leaves m_boxes and m_opening alone. Exceptions become error
// results here, which lets the caller complete its future either way.
Result<std::shared_ptr<BoxImpl>> QuarnImpl::readBox(const std::string& name)
{
    try {
        auto backend = m_manager.open(name, m_homePath);
        if (!backend) {
            return backend.error();
        }
        auto box = std::make_shared<BoxImpl>(*this, name, backend.value());
        auto initialized = box->initialize();
        if (!initialized) {
            // Closes its files; the lock file goes only when this opening had taken the lock.
            backend.value()->closeInternal();
            return initialized.error();
        }
        return box;
    } catch (const QuarnException& e) {
        return e.error();
    } catch (const std::exception& e) {
        return QuarnError::quarn(e.what());
    }
}

// A failed read registers nothing. On success the box enters the map before its rewrite is
// requested.
Result<std::shared_ptr<BoxImpl>> QuarnImpl::adopt(const std::string& name, Result<std::shared_ptr<BoxImpl>> read)
{
    if (!read) {
        return read.error();
    }
    auto box = read.value();
    m_boxes[name] = box;
    box->rewriteIfRecovered();
    return box;
}

Result<std::shared_ptr<BoxImpl>> QuarnImpl::box(const std::string& name) const
{
    auto it = m_boxes.find(lowerCase(name));
    if (it == m_boxes.end()) {
        return QuarnError::quarn("Box not found. Did you forget to call Quarn.openBox()?");
    }
    return it->second;
}

bool QuarnImpl::isBoxOpen(const std::string& name) const
{
    return m_boxes.count(lowerCase(name)) > 0;
}

std::shared_ptr<BoxImpl> QuarnImpl::getBoxWithoutCheckInternal(const std::string& name) const
{
    auto it = m_boxes.find(lowerCase(name));
    return it == m_boxes.end() ? nullptr : it->second;
}

void QuarnImpl::unregisterBox(const std::string& name)
{
    const std::string lname = lowerCase(name);
    m_boxes.erase(lname);
    m_opening.erase(lname);
}

// An open box deletes itself; for one that is not open, the manager removes the files by name.
Future<Void> QuarnImpl::deleteBoxFromDisk(const std::string& name)
{
    const std::string lname = lowerCase(name);
    if (auto it = m_boxes.find(lname); it != m_boxes.end()) {
        auto box = it->second;
        return box->deleteFromDisk();
    }
    return Future<Void>::ready(m_manager.deleteBox(lname, m_homePath));
}

Result<ValueList> QuarnImpl::resolveQuarnList(const QuarnList& list) const
{
    auto box = getBoxWithoutCheckInternal(list.boxName);
    if (!box) {
        return QuarnError::quarn("To use this list, you have to open the box \"" + list.boxName + "\" first.");
    }
    // One key found in the keystore fails the whole list; if none is found, the result is an empty
    // list.
    for (const auto& key : list.keys) {
        if (box->keystore().get(key)) {
            return QuarnError::quarn("The box \"" + list.boxName + "\" holds no records that a list can link.");
        }
    }
    return ValueList{};
}

}  // namespace quarn
