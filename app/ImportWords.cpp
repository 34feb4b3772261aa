/*
 * Builds translated sentences about files that were left out or cut short, and shows such words in
 * a window's status bar. The functions for lists of names drop duplicates and fill a translated
 * pattern; leftOut joins their sentences into one line, while leftOutEach calls them with one name
 * at a time. show hands the words to a StatusWords object, which watches the window's and the
 * application's events and deletes itself at the next key or mouse press.
 */
#include "app/ImportWords.h"

#include "app/shell/Localization.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QStatusBar>
#include <QStatusTipEvent>

namespace {

// Duplicates go before the counting: five different names a to e give "a, b, c and 2 more", three
// give "a, b, c" with no count.
QString fileList(QStringList names)
{
    names.removeDuplicates();
    QString list = names.mid(0, ImportWords::namedInALine).join(QStringLiteral(", "));
    if (names.size() > ImportWords::namedInALine)
        list = translateText(QStringLiteral("%1 and %2 more")).arg(list).arg(names.size() - ImportWords::namedInALine);
    return list;
}

// Lives as long as its words show in the status bar: until the user's next
// action, or newer words.
class StatusWords : public QObject
{
public:
    StatusWords(QMainWindow &window, const QString &words)
        : QObject(&window)
        , m_window(window)
        , m_bar(window.statusBar())
        , m_words(words)
    {
        // This object is already a child of the window but takes the name only afterwards, so the
        // search cannot find it. The cast relies on no other direct child bearing that name.
        for (QObject *older : window.findChildren<QObject *>(name, Qt::FindDirectChildrenOnly))
            static_cast<StatusWords *>(older)->end();
        setObjectName(name);
        m_bar->showMessage(words);
        // Another message that ends gives the words back.
        connect(m_bar, &QStatusBar::messageChanged, this, [this](const QString &now) {
            // The text is empty when a message is cleared or runs out. Showing the words emits the
            // signal again, but with a text, so this does not loop.
            if (now.isEmpty())
                m_bar->showMessage(m_words);
        });
        window.installEventFilter(this);
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::StatusTip:
            // Returning true stops the event before the window handles it; a tip that has a text
            // goes on as usual.
            if (watched == &m_window && static_cast<QStatusTipEvent *>(event)->tip().isEmpty())
                return true;
            break;
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
            // The press is only noticed, not consumed: it still reaches the widget it was meant
            // for.
            end();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static inline const QString name = QStringLiteral("importWords");

    void end()
    {
        qApp->removeEventFilter(this);
        m_window.removeEventFilter(this);
        // Must come before clearMessage, whose empty messageChanged would otherwise put the words
        // back.
        disconnect(m_bar, nullptr, this, nullptr);
        // Another message may be showing by now, and that one stays.
        if (m_bar->currentMessage() == m_words)
            m_bar->clearMessage();
        // deleteLater leaves the object a child of the window until the event loop runs; without
        // its name, newer words do not find it and end it twice.
        setObjectName(QString());
        deleteLater();
    }

    QMainWindow &m_window;
    QStatusBar *m_bar;
    const QString m_words;
};

} // namespace

namespace ImportWords {

QString unreadableFiles(const QStringList &names)
{
    return translateText(QStringLiteral("Could not read as media: %1")).arg(fileList(names));
}

QString silentFiles(QStringList names)
{
    // The count that picks the singular is taken after duplicates are gone, so one name given
    // twice still reads "does not answer". Unlike fileList, this names every file.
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
    // Seconds are rounded to one decimal: 12.34 and 20 give "it holds 12.3 s of its 20.0 s".
    return translateText(QStringLiteral("%1 ends early: it holds %2 s of its %3 s"))
        .arg(name)
        .arg(end, 0, 'f', 1)
        .arg(length, 0, 'f', 1);
}

QStringList leftOutEach(const QStringList &silent, const QStringList &unreadable, const QStringList &usedUp)
{
    QStringList lines;
    for (const QString &name : silent)
        lines.append(silentFiles({name}));
    for (const QString &name : unreadable)
        lines.append(unreadableFiles({name}));
    for (const QString &name : usedUp)
        lines.append(idsUsedUp({name}));
    // A name given twice in one list makes two equal lines, of which one stays; a name in two
    // lists keeps a line for each reason.
    lines.removeDuplicates();
    return lines;
}

void show(QMainWindow &window, const QString &words)
{
    // No pointer is kept: the window owns the object, which goes by itself through end().
    new StatusWords(window, words);
}

} // namespace ImportWords
