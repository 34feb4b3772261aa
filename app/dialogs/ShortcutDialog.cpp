/*
 * Lists the actions with their shortcuts in a table and works on that text until OK is pressed.
 * The action's name in the first column is the key that leads from a row back to the action, both
 * for saving and for resetting. onOkClicked runs in two passes, a check over all rows and then the
 * writing, so a conflict leaves actions and settings untouched. The map of actions is used through
 * a pointer after construction and must outlive the dialog.
 */
#include "app/dialogs/ShortcutDialog.h"

#include "app/shell/DialogSeam.h"
#include "app/shell/KelvaneSettings.h"
#include "app/dialogs/ShortcutDelegate.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <map>

ShortcutDialog::ShortcutDialog(QMap<QString, QAction *> *actions, QWidget *parent)
    : QDialog(parent)
    , actions(actions)
{
    setWindowTitle(QStringLiteral("Keyboard Shortcuts"));
    resize(500, 400);
    auto *layout = new QVBoxLayout(this);

    table = new QTableWidget(this);
    table->setColumnCount(2);
    table->setHorizontalHeaderLabels({QStringLiteral("Action"), QStringLiteral("Shortcut")});
    table->horizontalHeader()->setStretchLastSection(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setAlternatingRowColors(true);
    // The view does not take ownership of a delegate, so the dialog is made its parent.
    table->setItemDelegateForColumn(1, new ShortcutDelegate(this));
    // The rows must exist before they are filled, because setItem has no effect on a row outside
    // the table.
    table->setRowCount(int(actions->size()));
    int row = 0;
    for (auto it = actions->cbegin(); it != actions->cend(); ++it, ++row) {
        auto *name = new QTableWidgetItem(it.key());
        // Locked because OK and reset look the action up by this text; an edited name would no
        // longer find it.
        name->setFlags(name->flags() & ~Qt::ItemIsEditable);
        table->setItem(row, 0, name);
        table->setItem(row, 1, new QTableWidgetItem(it.value()->shortcut().toString(QKeySequence::NativeText)));
    }
    layout->addWidget(table);

    snapCheckBox = new QCheckBox(QStringLiteral("Snap clips and playhead by default (Hold Shift to invert)"), this);
    snapCheckBox->setChecked(KelvaneSettings().value(QStringLiteral("Settings/SnapByDefault"), true).toBool());
    layout->addWidget(snapCheckBox);

    auto *buttons = new QHBoxLayout;
    auto *reset = new QPushButton(QStringLiteral("Reset to Defaults"), this);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    buttons->addWidget(reset);
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    connect(reset, &QPushButton::clicked, this, &ShortcutDialog::onResetClicked);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &ShortcutDialog::onOkClicked);
}

bool ShortcutDialog::snapByDefault() const
{
    // Reads the box as it stands, saved or not, so after a cancel it can differ from the stored
    // preference.
    return snapCheckBox->isChecked();
}

void ShortcutDialog::onOkClicked()
{
    table->setCurrentItem(nullptr); // an open key recorder commits its sequence

    // Keyed by the parsed sequence and not by the cell's text, so two spellings of one shortcut
    // still collide.
    std::map<QKeySequence, QString> taken;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QString identifier = table->item(row, 0)->text();
        const QString text = table->item(row, 1)->text();
        // Several actions may go without a shortcut, so empty cells never count as duplicates.
        if (text.isEmpty())
            continue;
        const QKeySequence sequence(text, QKeySequence::NativeText);
        const auto found = taken.find(sequence);
        if (found != taken.end()) {
            Dialogs::warning(this, QStringLiteral("Shortcut Conflict"),
                                 QStringLiteral("The shortcut '%1' is assigned to both '%2' and '%3'.\n\n"
                                                "Please resolve this conflict.")
                                     .arg(sequence.toString(QKeySequence::NativeText), found->second, identifier),
                                 QMessageBox::Ok);
            // Stops at the first conflict and keeps the dialog open. If rows 2 and 5 both hold
            // Ctrl+S, row 2 is already in the map when row 5 is reached, so its name is shown
            // first.
            return;
        }
        taken.emplace(sequence, identifier);
    }

    KelvaneSettings settings;
    // Written before beginGroup, which would otherwise put this key below "Shortcuts".
    settings.setValue(QStringLiteral("Settings/SnapByDefault"), snapCheckBox->isChecked());
    settings.beginGroup(QStringLiteral("Shortcuts"));
    for (int row = 0; row < table->rowCount(); ++row) {
        const QString identifier = table->item(row, 0)->text();
        const QKeySequence sequence(table->item(row, 1)->text(), QKeySequence::NativeText);
        if (QAction *action = actions->value(identifier)) {
            // An empty cell gives an empty sequence, which removes the action's shortcut and is
            // stored as empty text.
            action->setShortcut(sequence);
            // Stored as portable text, unlike the cells, because native text depends on the
            // platform and its language.
            settings.setValue(identifier, sequence.toString(QKeySequence::PortableText));
        }
    }
    settings.endGroup();
    accept();
}

void ShortcutDialog::onResetClicked()
{
    for (int row = 0; row < table->rowCount(); ++row) {
        QAction *action = actions->value(table->item(row, 0)->text());
        if (!action)
            continue;
        // The default is read from a property that must have been set on the action. A row without
        // one keeps its present text.
        const QVariant defaultShortcut = action->property("defaultShortcut");
        if (defaultShortcut.isValid())
            table->item(row, 1)->setText(
                defaultShortcut.value<QKeySequence>().toString(QKeySequence::NativeText));
    }
}
