/*
 * Passes the original clip as a one-element list, with its replacement pieces, to
 * ClipReplacementCommand.
 */
#include "panels/VelocitySyncCommand.h"

VelocitySyncCommand::VelocitySyncCommand(TimelineModel *model, const Clip &originalClip, std::vector<Clip> pieces)
    : ClipReplacementCommand(model, QStringLiteral("Auto-Velocity Beat Sync"), {originalClip}, std::move(pieces))
{
}

VelocitySyncCommand::~VelocitySyncCommand() = default;
