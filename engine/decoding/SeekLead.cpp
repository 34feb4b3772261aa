#include "engine/decoding/SeekLead.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>

namespace {

// The files remembered: the oldest noted is forgotten first.
constexpr std::size_t rememberedFiles = 1024;
// A gap beyond this is no recovery a seek can wait for (a broken stamp).
constexpr double longestLead = 120.0;

struct Leads
{
    std::mutex mutex;
    std::map<QString, double> byPath;
    std::deque<QString> order;
};

Leads &leads()
{
    static Leads instance;
    return instance;
}

} // namespace

double SeekLead::of(const QString &path)
{
    Leads &all = leads();
    std::lock_guard lock(all.mutex);
    const auto found = all.byPath.find(path);
    return found == all.byPath.end() ? 0.0 : found->second;
}

void SeekLead::note(const QString &path, double packetTime, double frameTime)
{
    const double gap = frameTime - packetTime;
    if (!std::isfinite(gap) || gap <= 0.0 || gap > longestLead)
        return;
    Leads &all = leads();
    std::lock_guard lock(all.mutex);
    const auto [entry, added] = all.byPath.try_emplace(path, gap);
    if (!added) {
        entry->second = std::max(entry->second, gap);
        return;
    }
    all.order.push_back(path);
    if (all.order.size() > rememberedFiles) {
        all.byPath.erase(all.order.front());
        all.order.pop_front();
    }
}

double SeekLead::retreat(double target, double position, double packetTime, double frameTime, double frameStep,
                         double &guessStep)
{
    // The demuxer went to the key frame at or before `position`; a key frame
    // `gap` further back gives its first picture at or before the target,
    // where the gap is the same for every key frame of the stream (and the
    // next landing shows it where it is not).
    const bool exact = std::isfinite(packetTime) && std::isfinite(frameTime) && packetTime <= position + frameStep;
    double back = 0.0;
    if (exact) {
        back = frameTime - packetTime;
    } else {
        back = guessStep;
        guessStep *= 2.0;
    }
    return std::max(0.0, std::min(target - back, position - frameStep));
}
