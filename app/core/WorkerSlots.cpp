#include "app/core/WorkerSlots.h"

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "platform/Thread.h"

namespace mivra::workers {

namespace {

// A split computation whose items are still being handed out: the slots
// that come free go to it as helpers.
struct OpenWork {
    const std::function<void(size_t)>* body = nullptr;
    size_t count = 0;
    std::atomic<size_t> next{0};
    size_t helperRoom = 0;                                // helpers at once, at most
    size_t helpersRunning = 0;                            // under openLock
    std::vector<std::unique_ptr<platform::Thread>> threads;  // under openLock
};

// The open computations, oldest first; their helpers are added under this
// lock, and an entry is taken out under it before its threads are joined.
std::mutex openLock;
std::vector<OpenWork*> openWork;

// Runs the items left; a helper steps back after its item when a job or an
// item thread waits for a slot, the calling thread goes on to the end.
void RunItems(OpenWork& work, bool helper) {
    const Slots& s = SharedSlots();
    for (size_t i = work.next.fetch_add(1); i < work.count; i = work.next.fetch_add(1)) {
        (*work.body)(i);
        if (helper && s.waiting.load(std::memory_order_relaxed) > 0) break;
    }
}

void GiveBackSlot() {
    Slots& s = SharedSlots();
    {
        std::lock_guard<std::mutex> hold(s.lock);
        --s.helpers;
    }
    s.changed.notify_all();
}

void Help(OpenWork& work) {
    RunItems(work, true);
    {
        std::lock_guard<std::mutex> hold(openLock);
        --work.helpersRunning;
    }
    platform::MarkThreadEnding();
    ReturnHelperSlot();
}

}  // namespace

Slots& SharedSlots() {
    static Slots* slots = [] {
        auto* s = new Slots;
        s->limit = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
        return s;
    }();
    return *slots;
}

int TakeHelperSlots(int wanted) {
    Slots& s = SharedSlots();
    if (wanted <= 0 || s.waiting.load(std::memory_order_relaxed) > 0) return 0;
    std::lock_guard<std::mutex> hold(s.lock);
    const int taken = std::clamp(s.limit - s.Busy(), 0, wanted);
    s.helpers += taken;
    return taken;
}

void ReturnHelperSlot() {
    GiveBackSlot();
    OfferFreeSlots();
}

void OfferFreeSlots() {
    std::lock_guard<std::mutex> hold(openLock);
    if (openWork.empty()) return;
    // One slot at a time to the computation with the fewest helpers, of
    // those with room for one more and more items left than helpers started
    // here (the oldest of equals), so that computations running side by
    // side share the slots.
    std::vector<size_t> startedHere(openWork.size(), 0);
    for (;;) {
        size_t chosen = openWork.size();
        for (size_t k = 0; k < openWork.size(); ++k) {
            const OpenWork& work = *openWork[k];
            const size_t left = work.count - std::min(work.count, work.next.load(std::memory_order_relaxed));
            if (left > startedHere[k] && work.helpersRunning < work.helperRoom &&
                (chosen == openWork.size() || work.helpersRunning < openWork[chosen]->helpersRunning))
                chosen = k;
        }
        if (chosen == openWork.size() || TakeHelperSlots(1) == 0) return;
        OpenWork* work = openWork[chosen];
        work->threads.push_back(std::make_unique<platform::Thread>());
        if (!work->threads.back()->Start([work] { Help(*work); })) {
            // No thread to be had: the slot goes back, and no more are tried.
            work->threads.pop_back();
            GiveBackSlot();
            return;
        }
        ++work->helpersRunning;
        ++startedHere[chosen];
    }
}

void ParallelFor(size_t count, const std::function<void(size_t)>& body, size_t minParallel, int maxThreads) {
    const size_t cap = maxThreads > 0 ? static_cast<size_t>(maxThreads) : count;
    const size_t wanted = std::min(cap, count);
    if (wanted <= 1 || count < std::max<size_t>(minParallel, 2)) {
        for (size_t i = 0; i < count; ++i) body(i);
        return;
    }
    OpenWork work;
    work.body = &body;
    work.count = count;
    work.helperRoom = wanted - 1;
    {
        std::lock_guard<std::mutex> hold(openLock);
        openWork.push_back(&work);
    }
    // The slots free now, and those that come free while items are left.
    OfferFreeSlots();
    RunItems(work, false);
    std::vector<std::unique_ptr<platform::Thread>> threads;
    {
        std::lock_guard<std::mutex> hold(openLock);
        openWork.erase(std::find(openWork.begin(), openWork.end(), &work));
        threads = std::move(work.threads);
    }
    for (auto& thread : threads)
        if (thread->Joinable()) thread->Join();
}

}  // namespace mivra::workers
