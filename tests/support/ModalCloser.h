#pragma once

// Closes every real modal dialog that opens while it lives, a tenth of a
// second after it shows. A question that should have gone through the
// program's dialog seam then counts as cancelled, and the test fails on what
// it checks instead of waiting for a person.

#include <QApplication>
#include <QTimer>
#include <QWidget>

class ModalCloser
{
public:
    ModalCloser()
    {
        QObject::connect(&timer, &QTimer::timeout, [] {
            if (QWidget *modal = QApplication::activeModalWidget())
                modal->close();
        });
        timer.start(100);
    }

private:
    QTimer timer;
};
