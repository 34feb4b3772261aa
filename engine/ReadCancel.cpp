/*
 * Passes one cancel on to every enrolled interrupt, under a mutex that guards both the flag and
 * the list.
 */
#include "engine/ReadCancel.h"

#include "engine/FfmpegInterrupt.h"

#include <algorithm>

void ReadCancel::cancel()
{
    std::lock_guard lock(mutex);
    isCancelled = true;
    for (ff::Interrupt *interrupt : interrupts)
        interrupt->cancel();
}

bool ReadCancel::cancelled() const
{
    std::lock_guard lock(mutex);
    return isCancelled;
}

void ReadCancel::reset()
{
    std::lock_guard lock(mutex);
    // Interrupts already told to cancel are not touched here.
    isCancelled = false;
}

void ReadCancel::enrol(ff::Interrupt &interrupt)
{
    std::lock_guard lock(mutex);
    interrupts.push_back(&interrupt);
    // A cancel that came before enrolment still reaches this interrupt.
    if (isCancelled)
        interrupt.cancel();
}

void ReadCancel::withdraw(ff::Interrupt &interrupt)
{
    std::lock_guard lock(mutex);
    // The list holds bare pointers, so an interrupt must be withdrawn before it is destroyed.
    interrupts.erase(std::remove(interrupts.begin(), interrupts.end(), &interrupt), interrupts.end());
}
