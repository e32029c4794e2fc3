#pragma once

#include "quarn/backend_manager.h"
#include "quarn/box_impl.h"
#include "quarn/future.h"
#include "quarn/type_registry_impl.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace quarn {

// The store's top level: the home folder, the boxes that are open or being opened, and the
// adapter registry. Box names are compared without regard to letter case; the lower-cased name is
// the one kept and used for the files.
class QuarnImpl : public TypeRegistryImpl {
public:
    // Registers the internal adapters for date-times and big integers.
    explicit QuarnImpl(Scheduler& scheduler, FileSystem& fs = FileSystem::real());

    // Sets the home folder; touches no file.
    void init(std::string path);
    const std::optional<std::string>& homePath() const { return m_homePath; }

    // Opens a box, or joins the opening of that name already under way. A failed opening reaches
    // every caller waiting for it; the next call starts afresh. With an offloader the file is
    // read on its thread and the box is the store's once `done` has run.
    Future<std::shared_ptr<BoxImpl>> openBox(const std::string& name);
    // The open box of that name, or "Box not found. Did you forget to call Quarn.openBox()?".
    Result<std::shared_ptr<BoxImpl>> box(const std::string& name) const;
    bool isBoxOpen(const std::string& name) const;
    // Deletes a box's files, closing the box first when it is open.
    Future<Void> deleteBoxFromDisk(const std::string& name);
    std::shared_ptr<BoxImpl> getBoxWithoutCheckInternal(const std::string& name) const;
    // Called by a box that closes or deletes itself.
    void unregisterBox(const std::string& name);

    // The records a box list stands for. This program defines no record that can be linked, so a
    // list naming a key its box holds cannot be resolved.
    Result<ValueList> resolveQuarnList(const QuarnList& list) const;

    Scheduler& scheduler() { return *m_scheduler; }
    // Only before the first box is opened.
    void setScheduler(Scheduler& scheduler)
    {
        m_scheduler = &scheduler;
        m_manager.setScheduler(scheduler);
    }
    BackendManager& backendManager() { return m_manager; }
    // Where openings read their files from now on; none: on the store's own scheduler.
    void setOffloader(Offloader* offloader) { m_offloader = offloader; }

    static std::string lowerCase(const std::string& name);

private:
    // Reads the box's files; touches nothing of the store but what openings only read (the home
    // folder, the adapters, the file system).
    Result<std::shared_ptr<BoxImpl>> readBox(const std::string& name);
    // Makes a box read by readBox the store's own (or closes it after a failure).
    Result<std::shared_ptr<BoxImpl>> adopt(const std::string& name, Result<std::shared_ptr<BoxImpl>> read);

    Scheduler* m_scheduler;
    Offloader* m_offloader = nullptr;
    BackendManager m_manager;
    std::optional<std::string> m_homePath;
    std::map<std::string, std::shared_ptr<BoxImpl>> m_boxes;
    std::map<std::string, Future<std::shared_ptr<BoxImpl>>> m_opening;
};

}  // namespace quarn
