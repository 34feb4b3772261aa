/*
 * Passes the clips before and after the cut to ClipReplacementCommand under a fixed label.
 */
#include "panels/StripSilenceCommand.h"

StripSilenceCommand::StripSilenceCommand(TimelineModel *model, std::vector<Clip> oldClips, std::vector<Clip> newClips)
    : ClipReplacementCommand(model, QStringLiteral("Remove Silences"), std::move(oldClips), std::move(newClips))
{
}

StripSilenceCommand::~StripSilenceCommand() = default;
