#pragma once

// The widgets of one mask card of the clip inspector, kept at the index of
// the mask they edit. Pointers only; the widgets belong to the card.

class QCheckBox;
class QComboBox;
class QFrame;
class QPushButton;
class QToolButton;
class ScrubbingSpinBox;

struct MaskCardUi
{
    QFrame *card = nullptr;
    QComboBox *shapeCombo = nullptr;
    QCheckBox *invertCheck = nullptr;
    QPushButton *removeButton = nullptr;
    QCheckBox *constrainCheck = nullptr;
    ScrubbingSpinBox *centerXBox = nullptr;
    ScrubbingSpinBox *centerYBox = nullptr;
    ScrubbingSpinBox *sizeXBox = nullptr;
    ScrubbingSpinBox *sizeYBox = nullptr;
    ScrubbingSpinBox *rotationBox = nullptr;
    ScrubbingSpinBox *featherBox = nullptr;
    QToolButton *centerKeyButton = nullptr;
    QToolButton *sizeKeyButton = nullptr;
    QToolButton *rotationKeyButton = nullptr;
    QToolButton *featherKeyButton = nullptr;
};
