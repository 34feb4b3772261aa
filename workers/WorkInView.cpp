/*
 * Keeps one process-wide atomic counter that add changes and pending reads.
 */
#include "workers/WorkInView.h"

#include <atomic>

namespace {

std::atomic<int> inView{0};

} // namespace

void WorkInView::add(int requests)
{
    inView.fetch_add(requests);
}

int WorkInView::pending()
{
    return inView.load();
}
