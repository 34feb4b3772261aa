#pragma once

// "Auto-Velocity Beat Sync": one clip replaced by the pieces that re-time it
// from beat to beat.

#include "panels/ClipReplacementCommand.h"

class VelocitySyncCommand : public ClipReplacementCommand
{
public:
    VelocitySyncCommand(TimelineModel *model, const Clip &originalClip, std::vector<Clip> pieces);
    ~VelocitySyncCommand() override;
};
