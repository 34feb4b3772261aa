#pragma once

// The widgets and identity of one effect card of the clip inspector, kept at
// the index of the effect it edits. Pointers a card does not use stay null.
// Copies share the widgets and copy the row lists.

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QPushButton;
class QToolButton;
class ScrubbingSpinBox;

struct EffectParamRow
{
    QString name;
    ScrubbingSpinBox *valueBox = nullptr;
    QToolButton *keyButton = nullptr;
    double defaultValue = 0.0; // shown while the effect stores no value
};

struct EffectImageRow
{
    QString name;
    QComboBox *mediaCombo = nullptr;
};

struct EffectCardUi
{
    QFrame *card = nullptr;
    QCheckBox *enabledCheck = nullptr;
    QCheckBox *automateCheck = nullptr; // VST3 cards only
    QPushButton *removeButton = nullptr;
    // Key colour swatch (chroma key, shader colour triple) or
    // "+ Automate Parameter" (VST3).
    QPushButton *colorButton = nullptr;
    QComboBox *choiceCombo = nullptr; // warp style, VST3 parameter picker
    std::uint64_t effectId = 0;       // the identity of the effect the card edits
    int effectType = -1;              // the effect's type when the card was built
    QString sourcePath;               // vst3Path (5), nativePath (6), shaderPath otherwise
    // Chroma key similarity, smoothness, spill; the one value of a blur,
    // pixelate or warp card in the first.
    std::array<ScrubbingSpinBox *, 3> valueBoxes{};
    // Chroma key: colour, similarity, smoothness, spill; blur, pixelate and
    // warp use the second; a shader colour triple the first.
    std::array<QToolButton *, 4> keyButtons{};
    std::array<ScrubbingSpinBox *, 8> cornerBoxes{}; // params 13..20
    std::array<QToolButton *, 4> cornerKeyButtons{}; // TL, TR, BL, BR
    std::vector<EffectParamRow> paramRows;
    std::vector<EffectImageRow> imageRows;
};
