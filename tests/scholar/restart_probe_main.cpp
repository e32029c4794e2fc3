// The second program of the end-to-end test: starts like a fresh run of the program over the box
// folder and the diagnostic-log folder it is given, restores the student record and prints, as
// one JSON line, what it restored and the diagnostic log text it found.
//
//   scholar_restart_probe <box folder> <log folder>

#include "../common/helper_main.h"

#include "scholar_test_support.h"

#include "model/scholar.h"
#include "services/diagnostic_log_service.h"
#include "utils/date_time.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <iostream>

static int scholarRestartProbeMain(int argc, char** argv)
{
    pinProcessTimeZone();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::cerr << "usage: scholar_restart_probe <box folder> <log folder>\n";
        return 2;
    }
    try {
        DiagnosticLogService::instance().setFoldersForTesting(args.at(2), args.at(2));
        TestDatabase database(args.at(1));
        const Scholar scholar = QCoro::waitFor(database.helper().getScholar());
        const QString log = QCoro::waitFor(DiagnosticLogService::instance().recentText());
        Json out = Json::object();
        out["isLoggedIn"] = scholar.isLoggedIn;
        out["content"] = academicContent(scholar);
        out["log"] = toStdString(log);
        std::cout << out.dump() << std::endl;
        database.close();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "restore failed: " << e.what() << "\n";
        return 1;
    }
}

MIRAVET_HELPER_MAIN("scholar_restart_probe", scholarRestartProbeMain);
