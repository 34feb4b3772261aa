#pragma once

// The "Titles and Presets" panel: one tile per text preset file (".kvtext")
// found in the preset folders, dragged to the timeline as a preset payload.
// Writes the four built-in presets into the user's preset folder when that
// folder holds none. Saving a preset from a clip is the timeline's business;
// the panel only lists files.

#include <QListWidget>

#include <functional>

struct TextProperties;

class PresetsLibraryWidget : public QListWidget
{
    Q_OBJECT

public:
    explicit PresetsLibraryWidget(QWidget *parent = nullptr);

    // Creates the user's preset folder and writes the built-ins when it holds
    // no preset.
    static void ensureBuiltInPresets();
    // One preset with static default transforms in the user's preset folder;
    // false when the file cannot be written.
    static bool writeTextPresetFile(const QString &fileName, const QString &name, double duration,
                                    const TextProperties &props);

    // Looks up the translation of a UI text; identity when empty.
    std::function<QString(const QString &)> translateText;

public slots:
    void refresh();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
};
