#pragma once

// "Remove Silences": the cut clips (a clip and its link partners) replaced by
// the pieces that keep their sound.

#include "panels/ClipReplacementCommand.h"

class StripSilenceCommand : public ClipReplacementCommand
{
public:
    StripSilenceCommand(TimelineModel *model, std::vector<Clip> oldClips, std::vector<Clip> newClips);
    ~StripSilenceCommand() override;
};
