#include "windows/fonts.h"

#include <QApplication>
#include <QFont>
#include <QStringList>

namespace vesk {

namespace {

// Liberation Sans and Arimo have the character widths of Arial, and so come close to the
// classic dialog fonts. The Segoe UI faces have no free twin; these are the nearest in width,
// where the system's own sans-serif (often the much wider DejaVu Sans) would clip captions.
constexpr const char *NamedFamilies[] = {
    "Arial",          "MS Sans Serif", "Microsoft Sans Serif", "MS Shell Dlg",
    "MS Shell Dlg 2", "Segoe UI",      "Segoe UI Semilight",   "Segoe UI Emoji",
};

} // namespace

void useWindowFonts()
{
    const QStringList sameWidths{QStringLiteral("Liberation Sans"), QStringLiteral("Arimo")};
    for (const char *family : NamedFamilies)
        QFont::insertSubstitutions(QString::fromLatin1(family), sameWidths);

    QFont dialog(QStringLiteral("MS Sans Serif"));
    dialog.setPointSizeF(8);
    QApplication::setFont(dialog);
}

} // namespace vesk
