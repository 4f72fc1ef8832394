#pragma once
// The program's worker slots: how many threads may compute at once, and who
// holds them.  Layer jobs and item threads take a slot through the job
// counters (app/joblayer/JobCounters) and wait for one when none is free.  A
// computation that splits its work (ParallelFor) borrows the slots that are
// free as helper threads, without waiting: those free at its start and,
// while items are left, each slot given back later (OfferFreeSlots, to the
// computation with the fewest helpers first), unless a job or item thread
// waits for it.  A helper
// gives its slot back as soon as a job or item thread waits for one.  So the
// limit bounds every computing thread: jobs, item threads and helpers.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace mivra::workers {

struct Slots {
    std::mutex lock;
    std::condition_variable changed;
    int limit = 1;  // set to the processor count on first use
    int jobThreads = 0;
    int itemThreads = 0;
    int lentItemSlots = 0;  // item threads that wait for their own layer's jobs
    int helpers = 0;
    int loads = 0;
    int computations = 0;
    // Jobs or item threads waiting for a slot (read by helpers without the lock).
    std::atomic<int> waiting{0};

    // Slots held by threads that compute; call with the lock held.
    int Busy() const { return jobThreads + itemThreads - lentItemSlots + helpers; }
};

Slots& SharedSlots();

// Up to `wanted` free slots taken as helpers, without waiting: the number taken.
int TakeHelperSlots(int wanted);
// Gives a helper's slot back and offers it (OfferFreeSlots).
void ReturnHelperSlot();
// Starts helpers in the free slots for the split computations that have
// items left, one at a time to the one with the fewest helpers; call it
// after giving a slot back (or raising the limit).  Takes nothing while a
// job or item thread waits for a slot.
void OfferFreeSlots();

// Runs body(0) .. body(count - 1) and returns when all have run: on the
// calling thread and on helper threads in the free slots (and in those that
// come free while items are left, however long the caller's own item takes),
// at most maxThreads threads at once (0: as many as the slots allow); fewer than
// minParallel items run on the calling thread alone.  The items are handed
// out in order; which thread runs an item never changes its result, so the
// caller gets the same results for any number of threads.
void ParallelFor(size_t count, const std::function<void(size_t)>& body, size_t minParallel = 2, int maxThreads = 0);

}  // namespace mivra::workers
