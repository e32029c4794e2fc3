#pragma once

#include <QString>

// The web addresses the settings and terms pages open. They belong to the deployment: each is a
// setting with a default, and tests may point them elsewhere. The release page and both
// repositories sit on the release web host of the update check, so the settings row shows the
// same page the update prompt does.
class OptionLinks {
public:
    OptionLinks() = delete;

    // The latest-release page of this edition's project.
    static QString releasePage();
    static void setReleasePage(const QString& url);
    // The full text of the GNU General Public License version 3 at its publisher.
    static QString gplText();
    static void setGplText(const QString& url);
    // The upstream project's source repository.
    static QString upstreamRepository();
    static void setUpstreamRepository(const QString& url);
    // This edition's source repository.
    static QString editionRepository();
    static void setEditionRepository(const QString& url);
};
