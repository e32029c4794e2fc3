#include "mod/course_mount_boxes.h"

#include "database/database_helper.h"
#include "mod/database_course_mount_boxes.h"
#include "utils/json.h"
#include "utils/locator.h"

#include <quarn/value.h>

#include <memory>

CourseMountBoxes* CourseMountBoxes::registered()
{
    const QString tag = QStringLiteral("db");
    if (auto* boxes = Locator::tryFind<CourseMountBoxes>(tag)) {
        return boxes;
    }
    // The program registers only the database helper itself: reach its boxes through one
    // adapter, made again when another helper takes the tag.
    static std::unique_ptr<DatabaseCourseMountBoxes> adapter;
    DatabaseHelper* db = Locator::tryFind<DatabaseHelper>(tag);
    if (!db) {
        return nullptr;
    }
    if (!adapter || &adapter->database() != db) {
        adapter = std::make_unique<DatabaseCourseMountBoxes>(*db);
    }
    return adapter.get();
}

Json CourseMountBoxes::readOption(const QString& key)
{
    try {
        CourseMountBoxes* boxes = registered();
        if (!boxes) {
            return nullptr;
        }
        const std::shared_ptr<const quarn::Value> stored = boxes->optionsBox().get(key);
        const std::string* text = stored ? stored->as<std::string>() : nullptr;
        if (!text || text->empty()) {
            return nullptr;
        }
        Json parsed = Json::parse(*text, nullptr, false);
        return parsed.is_discarded() ? Json() : parsed;
    } catch (...) {
        return nullptr;
    }
}

QCoro::Task<> CourseMountBoxes::writeOption(QString key, Json value)
{
    try {
        CourseMountBoxes* boxes = registered();
        if (!boxes) {
            co_return;
        }
        quarn::Value text(value.dump(-1, ' ', false, Json::error_handler_t::replace));
        QCoro::Task<> writing = boxes->optionsBox().put(key, std::move(text));
        co_await std::move(writing);
    } catch (...) {
        // The caller's own change is stored all the same; what this option keeps is lost.
    }
}
