#include "engine/decoding/SeekLead.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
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

double SeekLead::recovery(const Landing &landing, double frameStep)
{
    if (!(landing.firstFrame > landing.keyShown + 0.5 * frameStep))
        return std::numeric_limits<double>::quiet_NaN();
    return landing.firstFrame - landing.keyDecoded;
}

double SeekLead::of(const QString &path)
{
    Leads &all = leads();
    std::lock_guard lock(all.mutex);
    const auto found = all.byPath.find(path);
    return found == all.byPath.end() ? 0.0 : found->second;
}

void SeekLead::note(const QString &path, const Landing &landing, double frameStep)
{
    const double shown = recovery(landing, frameStep);
    if (!std::isfinite(shown) || shown <= 0.0 || shown > longestLead)
        return;
    Leads &all = leads();
    std::lock_guard lock(all.mutex);
    const auto [entry, added] = all.byPath.try_emplace(path, shown);
    if (!added) {
        entry->second = std::max(entry->second, shown);
        return;
    }
    all.order.push_back(path);
    if (all.order.size() > rememberedFiles) {
        all.byPath.erase(all.order.front());
        all.order.pop_front();
    }
}

double SeekLead::retreat(double target, double position, const Landing &landing, double frameStep,
                         double &guessStep)
{
    // Where the demuxer went to the key frame at or before `position`, the
    // key frame before it is found before its decoding time; one that
    // recovers by the target, the recovery this one showed before the target
    // (as far as every key frame of the stream recovers alike: the next
    // landing shows where not).
    double from = 0.0;
    if (landing.keyDecoded <= position + frameStep) {
        const double late = recovery(landing, frameStep);
        from = std::isfinite(late) ? target - late : landing.keyDecoded - 0.5 * frameStep;
    } else {
        from = target - guessStep;
        guessStep *= 2.0;
    }
    return std::max(0.0, std::min(from, position - frameStep));
}
