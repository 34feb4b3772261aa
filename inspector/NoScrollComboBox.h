#pragma once

// A combo box that leaves the mouse wheel to the panel around it, so that
// scrolling the audio tools never switches the visualizer.

#include <QComboBox>

class NoScrollComboAudio : public QComboBox
{
    Q_OBJECT

public:
    explicit NoScrollComboAudio(QWidget *parent = nullptr);

protected:
    void wheelEvent(QWheelEvent *event) override;
};
