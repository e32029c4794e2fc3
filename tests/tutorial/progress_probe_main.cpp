// The second program of the restart test: opens the boxes in the folder it is given as a fresh
// run of the program would, registers the database as "db" and prints, as one JSON line, the
// tutorial progress the store reads from them.
//
//   tutorial_progress_probe <box folder>

#include "../common/helper_main.h"

#include "database/database_helper.h"
#include "database/memory_secure_store.h"
#include "tutorial/tutorial_registry.h"
#include "tutorial/tutorial_store.h"
#include "utils/json.h"
#include "utils/locator.h"

#include <quarn/quarn.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QFile>

#include <iostream>
#include <memory>

static int tutorialProgressProbeMain(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::cerr << "usage: tutorial_progress_probe <box folder>\n";
        return 2;
    }
    quarn::InlineScheduler scheduler;
    quarn::QuarnImpl store(scheduler);
    try {
        store.init(QFile::encodeName(args.at(1)).toStdString());
        auto* db = Locator::put(std::make_unique<DatabaseHelper>(store, std::make_shared<MemorySecureStore>(), args.at(1)),
                                QStringLiteral("db"));
        QCoro::waitFor(db->init());

        TutorialStore& tutorials = TutorialStore::instance();
        Json out = Json::object();
        out["pending"] = Json::array();
        for (const Tutorial& t : tutorials.pending()) {
            out["pending"].push_back(toStdString(t.id));
        }
        out["lastIndex"] = Json::object();
        out["seen"] = Json::array();
        for (const Tutorial& t : TutorialRegistry::all()) {
            out["lastIndex"][toStdString(t.id)] = tutorials.lastIndex(t);
            if (tutorials.hasSeen(t)) {
                out["seen"].push_back(toStdString(t.id));
            }
        }
        out["state"] = tutorials.state().toJson();
        out["centerOpened"] = tutorials.hasOpenedCenter();
        out["introPrompted"] = tutorials.hasPromptedIntro();
        std::cout << out.dump() << std::endl;
        for (const QString& name : DatabaseHelper::boxNames()) {
            if (auto box = store.getBoxWithoutCheckInternal(name.toStdString())) {
                box->close();
            }
        }
        Locator::reset();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "probe failed: " << e.what() << "\n";
        Locator::reset();
        return 1;
    }
}

MIRAVET_HELPER_MAIN("tutorial_progress_probe", tutorialProgressProbeMain);
