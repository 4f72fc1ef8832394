#include "app/core/WorkerSlots.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/Thread.h"

namespace mivra::workers {

namespace {

// How often a split computation looks for slots that came free.
constexpr std::chrono::microseconds kRecruitInterval{200};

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
    Slots& s = SharedSlots();
    {
        std::lock_guard<std::mutex> hold(s.lock);
        --s.helpers;
    }
    s.changed.notify_all();
}

void ParallelFor(size_t count, const std::function<void(size_t)>& body, size_t minParallel, int maxThreads) {
    const size_t cap = maxThreads > 0 ? static_cast<size_t>(maxThreads) : count;
    const size_t wanted = std::min(cap, count);
    if (wanted <= 1 || count < std::max<size_t>(minParallel, 2)) {
        for (size_t i = 0; i < count; ++i) body(i);
        return;
    }
    std::atomic<size_t> next{0};
    const Slots& s = SharedSlots();
    // A helper steps back after its item when a job or an item thread waits
    // for a slot; the calling thread goes on to the end.
    auto help = [&] {
        for (size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
            body(i);
            if (s.waiting.load(std::memory_order_relaxed) > 0) break;
        }
        mivra::platform::MarkThreadEnding();
        ReturnHelperSlot();
    };
    std::vector<std::unique_ptr<mivra::platform::Thread>> threads;
    auto recruit = [&] {
        const int taken = TakeHelperSlots(static_cast<int>(wanted - 1 - threads.size()));
        for (int h = 0; h < taken; ++h) {
            threads.push_back(std::make_unique<mivra::platform::Thread>());
            if (!threads.back()->Start(help)) ReturnHelperSlot();
        }
    };
    recruit();
    // Slots that other computations give back while this one runs are taken
    // up too, so work that started when all slots were busy still spreads.
    auto lastTry = std::chrono::steady_clock::now();
    for (size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
        body(i);
        if (threads.size() + 1 >= wanted || next.load(std::memory_order_relaxed) + 1 >= count) continue;
        const auto now = std::chrono::steady_clock::now();
        if (now - lastTry < kRecruitInterval) continue;
        lastTry = now;
        recruit();
    }
    for (auto& thread : threads)
        if (thread->Joinable()) thread->Join();
}

}  // namespace mivra::workers
