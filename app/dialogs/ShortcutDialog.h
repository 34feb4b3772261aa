#pragma once

// The "Keyboard Shortcuts" dialog: one row per action of the main window,
// a key recorder per row, a duplicate check, a reset to the defaults and
// the snapping preference. Changes reach the actions and the settings store
// only on OK.

#include <QDialog>
#include <QMap>
#include <QString>

class QAction;
class QCheckBox;
class QTableWidget;

class ShortcutDialog : public QDialog
{
    Q_OBJECT

public:
    ShortcutDialog(QMap<QString, QAction *> *actions, QWidget *parent);

    bool snapByDefault() const;

    QTableWidget *table = nullptr;
    QCheckBox *snapCheckBox = nullptr;

public slots:
    void onOkClicked();
    void onResetClicked();

private:
    QMap<QString, QAction *> *actions;
};
