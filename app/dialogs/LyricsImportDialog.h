#pragma once

// The "Paste Lyrics" dialog: a block of text, one line per clip, and the font
// size of the lyric clips. It only collects; the window makes the clips.

#include <QDialog>

class QSpinBox;
class QTextEdit;

class LyricsImportDialog : public QDialog
{
    Q_OBJECT

public:
    explicit LyricsImportDialog(QWidget *parent = nullptr);

    int fontSize() const;
    QString lyricsText() const;

    QTextEdit *textEdit = nullptr;
    QSpinBox *sizeSpin = nullptr;
};
