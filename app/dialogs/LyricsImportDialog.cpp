/*
 * Builds a small form for pasted text and a font size, and hands both back unprocessed. The
 * getters read the widgets directly and do not know whether the dialog was accepted, so the caller
 * has to check the dialog's result first.
 */
#include "app/dialogs/LyricsImportDialog.h"

#include "app/shell/Localization.h"
#include "app/shell/TextBoxKeys.h"
#include "inspector/WholeSpinBox.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QTextEdit>
#include <QVBoxLayout>

LyricsImportDialog::LyricsImportDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(translateText(QStringLiteral("Paste Lyrics")));
    resize(400, 400);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(translateText(QStringLiteral("Paste lyrics (one line per clip):")), this));
    textEdit = new QTextEdit(this);
    TextBoxKeys::install(textEdit);
    layout->addWidget(textEdit);

    auto *form = new QFormLayout();
    sizeSpin = new WholeSpinBox(this);
    // The spin box enforces 10 to 300, so fontSize() needs no check of its own.
    sizeSpin->setRange(10, 300);
    sizeSpin->setValue(70);
    form->addRow(translateText(QStringLiteral("Font Size:")), sizeSpin);
    layout->addLayout(form);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

int LyricsImportDialog::fontSize() const
{
    return sizeSpin->value();
}

QString LyricsImportDialog::lyricsText() const
{
    // Formatting pasted along with the text is dropped. Lines come back separated by newlines with
    // blank ones included, so splitting and skipping are left to the caller.
    return textEdit->toPlainText();
}
