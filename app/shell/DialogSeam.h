#pragma once

// The one door through which the program opens modal dialogs: message boxes,
// file and folder choosers, the colour picker, text and item questions, the
// program's own dialogs run with exec(), and progress windows. Normally each
// call shows the Qt dialog. A test installs a hook instead: the hook sees
// every request, answers it, and no window blocks the test.
// It does not translate texts; callers pass them translated.

#include <QColor>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>

class QDialog;
class QProgressDialog;
class QWidget;

class Dialogs
{
public:
    enum class Kind {
        Information,
        Question,
        Warning,
        Critical,
        OpenFile,
        OpenFiles,
        SaveFile,
        Directory,
        Color,
        Text,
        Item,
        Exec,     // one of the program's own dialogs, run modally
        Progress, // a window-modal progress window was opened; not an answerable question
    };

    // What the program asked. Fields that a kind does not use stay empty.
    struct Request {
        Kind kind = Kind::Information;
        QWidget *parent = nullptr;
        QString title; // window title, or the file chooser's caption
        QString text;  // the message, or the label of a text, item or progress window
        QString details; // message boxes: the text behind the box's "Show Details..." button
        QMessageBox::StandardButtons buttons = QMessageBox::NoButton;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        QString directory; // file choosers: starting folder or file
        QString filter;    // file choosers: name filters
        QString value;     // text question: the text offered; item question: the current item
        QStringList items; // item question
        QColor color;      // colour picker: the colour offered
        bool withAlpha = false;      // colour picker
        QDialog *dialog = nullptr;   // Exec and Progress: the dialog itself
    };

    // The hook's answer. Only the fields of the request's kind are read.
    struct Answer {
        QMessageBox::StandardButton button = QMessageBox::NoButton; // message boxes
        QStringList files; // file choosers, folder chooser (first entry); empty = cancelled
        QColor color;      // colour picker; invalid = cancelled
        QString text;      // text and item questions
        bool accepted = false; // text and item questions
        int result = 0;        // Exec: QDialog::Accepted or QDialog::Rejected
    };

    using Hook = std::function<Answer(const Request &)>;

    // Installs the hook (an empty hook shows real dialogs again). GUI thread only.
    static void setHook(Hook hook);
    static bool hooked();

    using Button = QMessageBox::StandardButton;
    using Buttons = QMessageBox::StandardButtons;

    // Message boxes: the button the user chose.
    static Button information(QWidget *parent, const QString &title, const QString &text,
                              Buttons buttons = QMessageBox::Ok, Button defaultButton = QMessageBox::NoButton)
    { return message(Kind::Information, parent, title, text, buttons, defaultButton); }
    static Button question(QWidget *parent, const QString &title, const QString &text,
                           Buttons buttons = QMessageBox::Yes | QMessageBox::No,
                           Button defaultButton = QMessageBox::NoButton)
    { return message(Kind::Question, parent, title, text, buttons, defaultButton); }
    static Button warning(QWidget *parent, const QString &title, const QString &text,
                          Buttons buttons = QMessageBox::Ok, Button defaultButton = QMessageBox::NoButton)
    { return message(Kind::Warning, parent, title, text, buttons, defaultButton); }
    static Button critical(QWidget *parent, const QString &title, const QString &text,
                           Buttons buttons = QMessageBox::Ok, Button defaultButton = QMessageBox::NoButton)
    { return message(Kind::Critical, parent, title, text, buttons, defaultButton); }

    // A warning whose box holds `details` behind its "Show Details..." button.
    static Button warningWithDetails(QWidget *parent, const QString &title, const QString &text,
                                     const QString &details);

    // File choosers: an empty result means cancelled. The chooser of several
    // files returns every name picked, typed ones its name filter hides too.
    static QString getOpenFileName(QWidget *parent, const QString &caption, const QString &directory = {},
                                   const QString &filter = {});
    static QStringList getOpenFileNames(QWidget *parent, const QString &caption, const QString &directory = {},
                                        const QString &filter = {});
    static QString getSaveFileName(QWidget *parent, const QString &caption, const QString &directory = {},
                                   const QString &filter = {});
    static QString getExistingDirectory(QWidget *parent, const QString &caption, const QString &directory = {});

    // An invalid colour means cancelled.
    static QColor getColor(const QColor &initial, QWidget *parent, const QString &title, bool withAlpha = false);

    // `ok` (optional) tells whether the user accepted.
    static QString getText(QWidget *parent, const QString &title, const QString &label, const QString &text = {},
                           bool *ok = nullptr);
    static QString getItem(QWidget *parent, const QString &title, const QString &label, const QStringList &items,
                           int current = 0, bool editable = true, bool *ok = nullptr);

    // Runs one of the program's own dialogs modally and returns its result.
    // A hook may fill the dialog's fields before it answers.
    static int exec(QDialog &dialog);

    // Opens a window-modal progress window (shown at once) owned by `parent`
    // and returns it; the hook, when installed, is told and its answer ignored.
    static QProgressDialog *openProgress(QWidget *parent, const QString &label, const QString &cancelText,
                                         int minimum, int maximum);

private:
    static Button message(Kind kind, QWidget *parent, const QString &title, const QString &text, Buttons buttons,
                          Button defaultButton);
    static QStringList chooseFiles(Kind kind, QWidget *parent, const QString &caption, const QString &directory,
                                   const QString &filter);
};
