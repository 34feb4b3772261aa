#include "app/ImportWords.h"

#include "app/shell/Localization.h"

#include <QEvent>
#include <QMainWindow>
#include <QStatusBar>
#include <QStatusTipEvent>

namespace {

QString fileList(QStringList names)
{
    constexpr qsizetype named = 3;
    names.removeDuplicates();
    QString list = names.mid(0, named).join(QStringLiteral(", "));
    if (names.size() > named)
        list = translateText(QStringLiteral("%1 and %2 more")).arg(list).arg(names.size() - named);
    return list;
}

// Lives as long as its words show in the status bar.
class StatusWords : public QObject
{
public:
    StatusWords(QMainWindow &window, const QString &words, int ms)
        : QObject(&window)
    {
        QStatusBar *bar = window.statusBar();
        bar->showMessage(words, ms);
        connect(bar, &QStatusBar::messageChanged, this, [this, &window, words](const QString &now) {
            if (now == words)
                return;
            window.removeEventFilter(this);
            deleteLater();
        });
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::StatusTip && static_cast<QStatusTipEvent *>(event)->tip().isEmpty())
            return true;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

namespace ImportWords {

QString unreadableFiles(const QStringList &names)
{
    return translateText(QStringLiteral("Could not read as media: %1")).arg(fileList(names));
}

QString silentFiles(QStringList names)
{
    names.removeDuplicates();
    return names.size() == 1 ? translateText(QStringLiteral("%1 does not answer")).arg(names.first())
                             : translateText(QStringLiteral("%1 do not answer")).arg(names.join(QStringLiteral(", ")));
}

QString idsUsedUp(const QStringList &names)
{
    return translateText(QStringLiteral("The project's ids are used up: %1 not imported")).arg(fileList(names));
}

QString unreadablePicture(const QString &name, const QString &why)
{
    return translateText(QStringLiteral("The picture of %1 cannot be read: %2")).arg(name, why);
}

QString leftOut(const QStringList &silent, const QStringList &unreadable, const QStringList &usedUp)
{
    QStringList words;
    if (!silent.isEmpty())
        words.append(silentFiles(silent));
    if (!unreadable.isEmpty())
        words.append(unreadableFiles(unreadable));
    if (!usedUp.isEmpty())
        words.append(idsUsedUp(usedUp));
    return words.join(QStringLiteral("  "));
}

QString endsEarly(const QString &name, double end, double length)
{
    return translateText(QStringLiteral("%1 ends early: it holds %2 s of its %3 s"))
        .arg(name)
        .arg(end, 0, 'f', 1)
        .arg(length, 0, 'f', 1);
}

void show(QMainWindow &window, const QString &words, int ms)
{
    new StatusWords(window, words, ms);
}

} // namespace ImportWords
