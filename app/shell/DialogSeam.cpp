#include "app/shell/DialogSeam.h"

#include <QColorDialog>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QProgressDialog>

#include <algorithm>

namespace {

// Qt's own chooser of several files lists only what its chosen name filter
// lets through, and of the names typed into its name box it returns just
// those it lists as soon as it lists one of them: a name the filter hides (a
// kind it does not name, a file without a suffix, a text file) is dropped
// without a word. Its name box holds every name picked, typed there or
// picked in the list (which writes the picked names into it), so when the
// box names every file selected in the list, the selection is let go and the
// chooser takes the box's names: each is then returned, once Qt has found
// that it exists (or told the user it does not).
class EveryNameChooser : public QFileDialog
{
public:
    using QFileDialog::QFileDialog;

    void accept() override
    {
        auto *names = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        auto *list = findChild<QListView *>(QStringLiteral("listView"));
        QItemSelectionModel *rows = list ? list->selectionModel() : nullptr;
        if (names && rows && rows->hasSelection() && !names->text().trimmed().isEmpty()) {
            const QItemSelection listed = rows->selection();
            const QStringList selected = selectedFiles();
            rows->clearSelection();
            QStringList typed;
            for (const QString &file : selectedFiles())
                typed.append(QDir::cleanPath(QFileInfo(file).absoluteFilePath()));
            const bool boxNamesAll = std::all_of(selected.begin(), selected.end(), [&typed](const QString &file) {
                return typed.contains(QDir::cleanPath(QFileInfo(file).absoluteFilePath()));
            });
            if (!boxNamesAll)
                rows->select(listed, QItemSelectionModel::ClearAndSelect);
        }
        QFileDialog::accept();
    }
};

Dialogs::Hook &installedHook()
{
    static Dialogs::Hook hook;
    return hook;
}

Dialogs::Request requestOf(Dialogs::Kind kind, QWidget *parent, const QString &title, const QString &text = {})
{
    Dialogs::Request request;
    request.kind = kind;
    request.parent = parent;
    request.title = title;
    request.text = text;
    return request;
}

Dialogs::Answer ask(const Dialogs::Request &request)
{
    return installedHook()(request);
}

} // namespace

void Dialogs::setHook(Hook hook)
{
    installedHook() = std::move(hook);
}

bool Dialogs::hooked()
{
    return bool(installedHook());
}

Dialogs::Button Dialogs::message(Kind kind, QWidget *parent, const QString &title, const QString &text,
                                 Buttons buttons, Button defaultButton)
{
    if (hooked()) {
        Request request = requestOf(kind, parent, title, text);
        request.buttons = buttons;
        request.defaultButton = defaultButton;
        return ask(request).button;
    }
    switch (kind) {
    case Kind::Question:
        return QMessageBox::question(parent, title, text, buttons, defaultButton);
    case Kind::Warning:
        return QMessageBox::warning(parent, title, text, buttons, defaultButton);
    case Kind::Critical:
        return QMessageBox::critical(parent, title, text, buttons, defaultButton);
    default:
        return QMessageBox::information(parent, title, text, buttons, defaultButton);
    }
}

Dialogs::Button Dialogs::warningWithDetails(QWidget *parent, const QString &title, const QString &text,
                                            const QString &details)
{
    if (hooked()) {
        Request request = requestOf(Kind::Warning, parent, title, text);
        request.buttons = QMessageBox::Ok;
        request.details = details;
        return ask(request).button;
    }
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box.setDetailedText(details);
    return Button(box.exec());
}

QStringList Dialogs::chooseFiles(Kind kind, QWidget *parent, const QString &caption, const QString &directory,
                                 const QString &filter)
{
    if (hooked()) {
        Request request = requestOf(kind, parent, caption);
        request.directory = directory;
        request.filter = filter;
        return ask(request).files;
    }
    QString chosen;
    switch (kind) {
    case Kind::OpenFiles: {
        // Qt's own chooser hides what is not a regular file (a named pipe, a
        // device) and drops such a file, typed beside listed ones, from what
        // it returns: it lists them, so that what is picked is returned.
        EveryNameChooser dialog(parent, caption, directory, filter);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setFilter(dialog.filter() | QDir::System);
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
    }
    case Kind::SaveFile:
        chosen = QFileDialog::getSaveFileName(parent, caption, directory, filter);
        break;
    case Kind::Directory:
        chosen = QFileDialog::getExistingDirectory(parent, caption, directory);
        break;
    default:
        chosen = QFileDialog::getOpenFileName(parent, caption, directory, filter);
        break;
    }
    return chosen.isEmpty() ? QStringList() : QStringList{chosen};
}

QString Dialogs::getOpenFileName(QWidget *parent, const QString &caption, const QString &directory,
                                 const QString &filter)
{
    return chooseFiles(Kind::OpenFile, parent, caption, directory, filter).value(0);
}

QStringList Dialogs::getOpenFileNames(QWidget *parent, const QString &caption, const QString &directory,
                                      const QString &filter)
{
    return chooseFiles(Kind::OpenFiles, parent, caption, directory, filter);
}

QString Dialogs::getSaveFileName(QWidget *parent, const QString &caption, const QString &directory,
                                 const QString &filter)
{
    return chooseFiles(Kind::SaveFile, parent, caption, directory, filter).value(0);
}

QString Dialogs::getExistingDirectory(QWidget *parent, const QString &caption, const QString &directory)
{
    return chooseFiles(Kind::Directory, parent, caption, directory, {}).value(0);
}

QColor Dialogs::getColor(const QColor &initial, QWidget *parent, const QString &title, bool withAlpha)
{
    if (hooked()) {
        Request request = requestOf(Kind::Color, parent, title);
        request.color = initial;
        request.withAlpha = withAlpha;
        return ask(request).color;
    }
    return QColorDialog::getColor(initial, parent, title,
                                  withAlpha ? QColorDialog::ShowAlphaChannel : QColorDialog::ColorDialogOptions());
}

QString Dialogs::getText(QWidget *parent, const QString &title, const QString &label, const QString &text, bool *ok)
{
    if (hooked()) {
        Request request = requestOf(Kind::Text, parent, title, label);
        request.value = text;
        const Answer answer = ask(request);
        if (ok)
            *ok = answer.accepted;
        return answer.accepted ? answer.text : QString();
    }
    return QInputDialog::getText(parent, title, label, QLineEdit::Normal, text, ok);
}

QString Dialogs::getItem(QWidget *parent, const QString &title, const QString &label, const QStringList &items,
                         int current, bool editable, bool *ok)
{
    if (hooked()) {
        Request request = requestOf(Kind::Item, parent, title, label);
        request.items = items;
        request.value = items.value(current);
        const Answer answer = ask(request);
        if (ok)
            *ok = answer.accepted;
        // Like QInputDialog: a cancelled question gives the item it offered.
        return answer.accepted ? answer.text : request.value;
    }
    return QInputDialog::getItem(parent, title, label, items, current, editable, ok);
}

int Dialogs::exec(QDialog &dialog)
{
    if (hooked()) {
        Request request = requestOf(Kind::Exec, dialog.parentWidget(), dialog.windowTitle());
        request.dialog = &dialog;
        const int result = ask(request).result;
        dialog.setResult(result);
        return result;
    }
    return dialog.exec();
}

QProgressDialog *Dialogs::openProgress(QWidget *parent, const QString &label, const QString &cancelText,
                                       int minimum, int maximum)
{
    auto *progress = new QProgressDialog(label, cancelText, minimum, maximum, parent);
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(0);
    progress->setValue(minimum);
    progress->show();
    if (hooked()) {
        Request request = requestOf(Kind::Progress, parent, progress->windowTitle(), label);
        request.dialog = progress;
        ask(request);
    }
    return progress;
}
