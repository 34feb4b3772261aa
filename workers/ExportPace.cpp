/*
 * Keeps a running clock per stage: each state change charges the time since the last one to the
 * state being left. A wait of the encoder is opened by encoderStarves and closed by the encoder's
 * next enter, which books its length against the stage blamed.
 */
#include "workers/ExportPace.h"

#include <algorithm>

ExportPace::ExportPace()
{
    const Clock::time_point now = Clock::now();
    // Decoding and composing start at once; conversion and encoding wait for their first picture.
    for (int s = 0; s < stageCount; ++s) {
        states[s].store(s < Convert ? Working : WaitingInput, std::memory_order_relaxed);
        since[s] = now;
    }
}

void ExportPace::enter(Stage stage, State state)
{
    const Clock::time_point now = Clock::now();
    const std::int64_t spent = std::chrono::duration_cast<std::chrono::nanoseconds>(now - since[stage]).count();
    totals.ns[stage][states[stage].load(std::memory_order_relaxed)] += spent;
    since[stage] = now;
    states[stage].store(state, std::memory_order_relaxed);
    if (stage != Encode || !starving)
        return;
    starving = false;
    wait.ns = spent;
    totals.starved[wait.on] += spent;
    if (wait.opening)
        totals.starvedOpening += spent;
    std::vector<Wait> &longest = totals.longest;
    // Descending order; a wait equal to a kept one goes after it, so the earlier one survives the
    // cut.
    longest.insert(std::upper_bound(longest.begin(), longest.end(), wait,
                                    [](const Wait &a, const Wait &b) { return a.ns > b.ns; }),
                   wait);
    if (longest.size() > longestKept)
        longest.pop_back();
}

void ExportPace::encoderStarves(std::int64_t frame)
{
    // Must come before starving is set, or this call would close the new wait at once.
    enter(Encode, WaitingInput);
    int on = Convert;
    // With Convert and Compose both waiting for input, the blame falls on Decode, where the walk
    // stops whatever its state.
    while (on > Decode && states[on].load(std::memory_order_relaxed) == WaitingInput)
        --on;
    starving = true;
    wait = Wait{frame, 0, Stage(on), on == Decode && opens.load(std::memory_order_relaxed) > 0};
}
