/*
 * Picks a badge by the first condition that holds, so the order of the tests is the order of
 * precedence: trouble with the medium, then optical flow, then the proxy. Without a medium only
 * the optical-flow test can apply, and otherwise the plain grey strip is returned.
 */
#include "timeline/ClipStatusBadge.h"

#include "model/Clip.h"
#include "model/GeneratedMediaPath.h"
#include "model/MediaItem.h"

ClipStatusBadge ClipStatusBadge::of(const Clip &clip, const MediaItem *medium)
{
    if (medium && medium->isMissing)
        return {QColor(150, 40, 40), QStringLiteral("OFFLINE")};
    if (medium && medium->notAnswering)
        return {notAnsweringColour(), QStringLiteral("DOES NOT ANSWER")};
    if (medium && !medium->unreadable.isEmpty())
        return {unreadableColour(), unreadableText()};
    // Outranks the proxy: a clip with interpolation 2 and a ready proxy still shows one of the
    // optical-flow badges.
    if (clip.interpolation == 2) {
        return clip.opticalFlowReady ? ClipStatusBadge{QColor(140, 80, 230), QStringLiteral("OPTICAL")}
                                     : ClipStatusBadge{QColor(220, 50, 50), QStringLiteral("GEN O-FLOW...")};
    }
    if (medium && medium->proxyReady)
        return {QColor(40, 180, 40), QStringLiteral("PROXY")};
    if (medium && !medium->noProxy && !medium->isImage && !medium->isGif && !medium->isText
        && !GeneratedMediaPath::isColor(medium->path))
        return {QColor(255, 120, 0), QStringLiteral("GEN PROXY...")};
    return {QColor(80, 80, 80), QString()};
}

QColor ClipStatusBadge::notAnsweringColour()
{
    return QColor(190, 120, 20);
}

QColor ClipStatusBadge::unreadableColour()
{
    return QColor(150, 40, 90);
}

QString ClipStatusBadge::unreadableText()
{
    return QStringLiteral("CANNOT BE READ");
}
