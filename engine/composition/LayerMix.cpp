#include "engine/composition/LayerMix.h"

#include "engine/composition/RenderLayer.h"

#include <algorithm>

namespace LayerMix {

Join crossfade(double cut, double outgoingLength, double incomingLength)
{
    const double length = std::max(0.0, std::min(outgoingLength, incomingLength));
    return {cut - length / 2, length};
}

Join overlap(double laterStart, double overlapLength)
{
    return {laterStart, std::max(0.0, overlapLength)};
}

double progress(const Join &join, double time)
{
    if (join.length <= 0.0)
        return time >= join.from ? 1.0 : 0.0;
    return std::clamp((time - join.from) / join.length, 0.0, 1.0);
}

std::vector<double> weights(const std::vector<double> &progress)
{
    // Picture k weighs the progress of the join that brings it in (1 for
    // the first) by what each later join leaves of what lies before it.
    std::vector<double> out(progress.size() + 1, 1.0);
    double left = 1.0;
    for (std::size_t k = out.size(); k-- > 0;) {
        const double in = k == 0 ? 1.0 : progress[k - 1];
        out[k] = in * left;
        left *= 1.0 - in;
    }
    return out;
}

std::size_t runEnd(const std::vector<RenderLayer> &layers, std::size_t first)
{
    std::size_t end = first + 1;
    const int group = layers[first].mixGroup;
    while (group != 0 && end < layers.size() && layers[end].mixGroup == group)
        ++end;
    return end;
}

float strength(const RenderLayer &layer)
{
    return layer.opacity * layer.mixWeight;
}

} // namespace LayerMix
