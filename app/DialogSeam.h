/*
 * Offers static functions that mirror Qt's message boxes, its save-file chooser and a dialog's
 * exec. One Request type describes the different kinds of dialog and one Answer type carries their
 * different outcomes, so a single function given to setHook can stand for them all.
 */
#pragma once

// The one door through which the program opens modal dialogs. A test
// installs a hook that answers every request instead of a window.

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>

class QDialog;
class QWidget;

class Dialogs
{
public:
    enum class Kind { Information, Question, Warning, Critical, SaveFile, Exec };

    // One flat struct serves all kinds, so each field has a default and `kind` tells which request
    // it is. `parent` and `dialog` are plain pointers that the request does not own.
    struct Request {
        Kind kind = Kind::Information;
        QWidget *parent = nullptr;
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons = QMessageBox::NoButton;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        QString directory;
        QString filter;
        QDialog *dialog = nullptr;
    };

    // Holds a button for the message boxes, paths for the file chooser and a number for exec. Left
    // at its defaults it says NoButton, no path and 0, the value of QDialog::Rejected.
    struct Answer {
        QMessageBox::StandardButton button = QMessageBox::NoButton;
        QStringList files;
        int result = 0;
    };

    using Hook = std::function<Answer(const Request &)>;

    static void setHook(Hook hook);

    static QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
                                                QMessageBox::StandardButtons buttons = QMessageBox::Yes
                                                                                       | QMessageBox::No,
                                                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton warning(QWidget *parent, const QString &title, const QString &text,
                                               QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                               QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton critical(QWidget *parent, const QString &title, const QString &text,
                                                QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QString getSaveFileName(QWidget *parent, const QString &caption, const QString &directory = {},
                                   const QString &filter = {});
    // Takes a reference, so the caller keeps the dialog and can read its fields afterwards.
    static int exec(QDialog &dialog);
};
