#include "panels/NoScrollComboAudio.h"

#include <QWheelEvent>

NoScrollComboAudio::NoScrollComboAudio(QWidget *parent)
    : QComboBox(parent)
{
}

void NoScrollComboAudio::wheelEvent(QWheelEvent *event)
{
    event->ignore();
}
