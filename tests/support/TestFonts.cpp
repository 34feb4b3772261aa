/*
 * Each function registers its font files with Qt on the first call and keeps the resulting family
 * name in a static, so a failure is remembered too and not tried again.
 */
#include "tests/support/TestFonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace TestFonts {

QString textFamily()
{
    static const QString family = [] {
        QString loaded;
        for (const char *file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"}) {
            const int id = QFontDatabase::addApplicationFont(QStringLiteral(KELVANE_TEST_FONT_DIR "/") +
                                                             QString::fromLatin1(file));
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            // One file that fails to load makes the whole result empty, even if the other loaded.
            if (families.isEmpty())
                return QString();
            loaded = families.first();
        }
        return loaded;
    }();
    return family;
}

QString emojiFamily()
{
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(
            QStringLiteral("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"));
        // value(0) gives an empty string when nothing was loaded.
        return QFontDatabase::applicationFontFamilies(id).value(0);
    }();
    return family;
}

} // namespace TestFonts
