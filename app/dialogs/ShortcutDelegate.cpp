/*
 * Moves a key sequence between a table cell and a QKeySequenceEdit opened over it. Text is parsed
 * and written in the same native format, so a sequence that is not changed survives an edit.
 */
#include "app/dialogs/ShortcutDelegate.h"

#include <QKeySequenceEdit>

QWidget *ShortcutDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    return new QKeySequenceEdit(parent);
}

void ShortcutDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // The cast gives null for any other kind of editor, which is then left untouched.
    if (auto *recorder = qobject_cast<QKeySequenceEdit *>(editor))
        recorder->setKeySequence(
            QKeySequence(index.data(Qt::EditRole).toString(), QKeySequence::NativeText));
}

void ShortcutDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    if (auto *recorder = qobject_cast<QKeySequenceEdit *>(editor))
        model->setData(index, recorder->keySequence().toString(QKeySequence::NativeText), Qt::EditRole);
}

void ShortcutDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                            const QModelIndex &) const
{
    // The recorder covers the whole cell.
    editor->setGeometry(option.rect);
}
