// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/fonts.h"

#include <QApplication>
#include <QFont>
#include <QStringList>

namespace vesk {

namespace {

// Liberation Sans and Arimo have the character widths of Arial, and so come close to the
// classic dialog font, which on a Windows without its bitmap face is Microsoft Sans Serif.
// The Segoe UI faces have no free twin; Liberation Sans is near them in width, where the
// system's own sans-serif (often the much wider DejaVu Sans) would cut captions off.
constexpr const char *DialogFamilies[] = {"MS Sans Serif", "MS Shell Dlg", "MS Shell Dlg 2"};
constexpr const char *OtherFamilies[] = {"Arial", "Microsoft Sans Serif", "Segoe UI",
                                         "Segoe UI Semilight", "Segoe UI Emoji"};

} // namespace

void useWindowFonts()
{
    const QStringList arialWidths{QStringLiteral("Liberation Sans"), QStringLiteral("Arimo")};
    for (const char *family : DialogFamilies)
        QFont::insertSubstitutions(QString::fromLatin1(family),
                                   QStringList{QStringLiteral("Microsoft Sans Serif")} +
                                       arialWidths);
    for (const char *family : OtherFamilies)
        QFont::insertSubstitutions(QString::fromLatin1(family), arialWidths);

    QFont dialog(QStringLiteral("MS Sans Serif"));
    dialog.setPointSizeF(8);
    QApplication::setFont(dialog);
}

} // namespace vesk
