#pragma once
// The time source of the machine layer: a millisecond tick count, the 2-ms
// program clock and a sleep of whole milliseconds.  The real clock follows the
// system; the virtual clock lets tests run timed machine code exactly and
// without waiting.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <map>

class Clock {
public:
    virtual ~Clock() = default;

    // Milliseconds since an arbitrary start, wrapping at 2^32.
    virtual uint32_t TickCountMs() = 0;
    // The program clock in 2-ms units (GetTicks2ms on the real clock).
    virtual uint32_t Ticks2ms() = 0;
    // Sleeps the calling thread for the given milliseconds; 0 only yields.
    virtual void SleepMs(uint32_t ms) = 0;

    // A thread that sleeps on this clock takes part in it from Attach to
    // Detach (the virtual clock waits for every attached thread before time
    // moves on); both nest per thread and do nothing on the real clock.
    virtual void Attach() {}
    virtual void Detach() {}
};

// Keeps the calling thread attached to a clock for its scope.
class ClockParticipant {
public:
    explicit ClockParticipant(Clock& clock) : clock_(clock) { clock_.Attach(); }
    ~ClockParticipant() { clock_.Detach(); }
    ClockParticipant(const ClockParticipant&) = delete;
    ClockParticipant& operator=(const ClockParticipant&) = delete;

private:
    Clock& clock_;
};

// The system clock: CLOCK_MONOTONIC ticks, GetTicks2ms, nanosleep.
class RealClock final : public Clock {
public:
    uint32_t TickCountMs() override;
    uint32_t Ticks2ms() override;
    void SleepMs(uint32_t ms) override;
};

// The one real clock of the program.
Clock& SystemClock();

// A clock whose time moves only while every attached thread sleeps on it,
// and then straight to the earliest wake-up: a run takes no wall time and the
// same run always sees the same times.  A thread that sleeps without being
// attached takes part for the length of that sleep only.  A thread that
// blocks on anything but this clock while attached holds time still.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(uint64_t startMs = 0) : nowMs_(startMs) {}

    uint32_t TickCountMs() override;
    uint32_t Ticks2ms() override;
    void SleepMs(uint32_t ms) override;
    void Attach() override;
    void Detach() override;

    // Milliseconds since the start, without wrap-around.
    uint64_t NowMs();

private:
    // Moves time to the earliest wake-up when every participant sleeps.
    void AdvanceLocked();

    std::mutex mutex_;
    uint64_t nowMs_;
    int participants_ = 0;
    // Each sleeper's wake-up time and its own signal: moving time wakes the
    // threads that are due and leaves the others asleep.
    std::multimap<uint64_t, std::condition_variable*> wakeUps_;
};
