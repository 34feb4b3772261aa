/*
 * Sends each dialog through one optional hook. With a hook set, the call is packed into a Request
 * and answered from the hook's reply, and no Qt dialog is opened here; without one, the matching
 * Qt call runs. The message boxes share message(), while getSaveFileName() and exec() make the
 * same check themselves. Each fills in just the fields its kind uses, so a hook should look at
 * `kind` first.
 */
#include "app/DialogSeam.h"

#include <QDialog>
#include <QFileDialog>

namespace {

// Returned by reference so that setHook() can replace it. The static is built on first use, so
// there is no start-up order to respect.
Dialogs::Hook &hook()
{
    static Dialogs::Hook h;
    return h;
}

QMessageBox::StandardButton message(Dialogs::Kind kind, QWidget *parent, const QString &title, const QString &text,
                                    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    if (hook()) {
        Dialogs::Request request;
        request.kind = kind;
        request.parent = parent;
        request.title = title;
        request.text = text;
        request.buttons = buttons;
        request.defaultButton = defaultButton;
        // The hook's choice is passed on as it is; nothing here compares it with `buttons`.
        return hook()(request).button;
    }
    switch (kind) {
    case Dialogs::Kind::Question:
        return QMessageBox::question(parent, title, text, buttons, defaultButton);
    case Dialogs::Kind::Warning:
        return QMessageBox::warning(parent, title, text, buttons, defaultButton);
    default:
        return QMessageBox::critical(parent, title, text, buttons, defaultButton);
    }
}

} // namespace

void Dialogs::setHook(Hook h)
{
    // The hook stays in force for later calls until another replaces it.
    hook() = std::move(h);
}

QMessageBox::StandardButton Dialogs::question(QWidget *parent, const QString &title, const QString &text,
                                              QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton defaultButton)
{
    return message(Kind::Question, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton Dialogs::warning(QWidget *parent, const QString &title, const QString &text,
                                             QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton defaultButton)
{
    return message(Kind::Warning, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton Dialogs::critical(QWidget *parent, const QString &title, const QString &text,
                                              QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton defaultButton)
{
    return message(Kind::Critical, parent, title, text, buttons, defaultButton);
}

QString Dialogs::getSaveFileName(QWidget *parent, const QString &caption, const QString &directory,
                                 const QString &filter)
{
    if (hook()) {
        Request request;
        request.kind = Kind::SaveFile;
        request.parent = parent;
        request.title = caption;
        request.directory = directory;
        request.filter = filter;
        const QStringList files = hook()(request).files;
        // No files gives an empty string, the same answer Qt gives when the user cancels; names
        // after the first are ignored.
        return files.isEmpty() ? QString() : files.first();
    }
    return QFileDialog::getSaveFileName(parent, caption, directory, filter);
}

int Dialogs::exec(QDialog &dialog)
{
    if (hook()) {
        Request request;
        request.kind = Kind::Exec;
        request.parent = dialog.parentWidget();
        // The hook gets the caller's own dialog, so it can read or change its state before giving
        // the result code.
        request.dialog = &dialog;
        return hook()(request).result;
    }
    return dialog.exec();
}
