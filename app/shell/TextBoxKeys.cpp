/*
 * Gives a text box its two dialog keys through an event filter. `install` sets up Tab on the box
 * itself and attaches the filter, which catches Ctrl+Return and clicks the button `defaultButton`
 * finds, letting the key through when there is none.
 */
#include "app/shell/TextBoxKeys.h"

#include <QDialog>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>

namespace {

// The button that plain Return presses in `dialog` outside a text box.
QPushButton *defaultButton(const QDialog &dialog)
{
    for (QPushButton *button : dialog.findChildren<QPushButton *>()) {
        // findChildren also descends into dialogs nested under this one; the window test leaves
        // their default buttons out.
        if (button->isDefault() && button->isVisible() && button->isEnabled() && button->window() == &dialog)
            return button;
    }
    return nullptr;
}

} // namespace

void TextBoxKeys::install(QAbstractScrollArea *box)
{
    if (auto *rich = qobject_cast<QTextEdit *>(box))
        rich->setTabChangesFocus(true);
    else if (auto *plain = qobject_cast<QPlainTextEdit *>(box))
        plain->setTabChangesFocus(true);
    box->installEventFilter(new TextBoxKeys(box));
}

bool TextBoxKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    // The keypad's Enter carries KeypadModifier, so that is masked off; Ctrl+Shift+Return still
    // fails the comparison.
    const bool ctrlReturn = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
    if (!ctrlReturn)
        return false;
    // The cast holds because `install` attaches the filter to widgets only.
    auto *dialog = qobject_cast<QDialog *>(static_cast<QWidget *>(watched)->window());
    QPushButton *button = dialog ? defaultButton(*dialog) : nullptr;
    if (!button)
        return false;
    // Claimed before any shortcut of the window sees it, pressed on the key itself.
    event->accept();
    if (event->type() == QEvent::KeyPress)
        button->click();
    return true;
}
