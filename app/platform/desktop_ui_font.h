#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

// The UI text font: the first Chinese system font found among the candidates is registered with
// the toolkit and becomes the controls' default font, once at start. Progress goes to the
// diagnostic log under "桌面字体" / "register".
namespace DesktopUiFont {

struct Places {
    // The per-user Windows data folder (the "LOCALAPPDATA" variable); none or empty skips the
    // per-user candidate.
    std::optional<QString> localAppData;
    // The Windows fonts folder.
    QString windowsFonts = QStringLiteral("C:/Windows/Fonts");
    // The usual CJK font files of Linux, tried after the Windows ones.
    QStringList linuxFonts;

    // The places of this machine.
    static Places system();
};

// The files to try, in order: the seven Windows candidates (the first only with a per-user
// folder), then the Linux files.
QStringList candidates(const Places& places);

// The family registered in this process, or empty.
QString registeredFamily();

// Registers the first usable candidate and makes its family the application font. Completes when
// a font was registered or none could be.
QCoro::Task<void> registerDesktopUiFont(Places places = Places::system());

}  // namespace DesktopUiFont
