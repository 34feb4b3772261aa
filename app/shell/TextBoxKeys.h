#pragma once

// The keyboard in a dialog's multi-line text box, as Qt's conventions have
// it: Tab and Shift+Tab move the focus out of the box instead of typing a
// tab, and Ctrl+Return (or Ctrl+Enter) presses the dialog's default button,
// which plain Return cannot do there because it starts a new line. It adds
// no button and does nothing in a dialog without a default button.

#include <QObject>

class QAbstractScrollArea;

class TextBoxKeys : public QObject
{
    Q_OBJECT

public:
    // Gives `box` (a QTextEdit or QPlainTextEdit) these keys; they last as long as the box.
    static void install(QAbstractScrollArea *box);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};
