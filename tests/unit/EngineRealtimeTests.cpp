/*
 * Replaces the global allocation and deallocation operators so that a test can count heap
 * allocations made on its own thread, then uses that count to check that the processor's block
 * callbacks allocate nothing. Counting is off by default through a thread-local flag. A
 * ScopedAllocationCounter zeroes the shared atomic total and turns the flag on for its lifetime,
 * so only calls made inside that scope on that thread are counted. The first test proves the
 * counter sees allocations at all, so a zero in the second cannot come from a counter that never
 * fires.
 */
#include "ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

// Every allocation in this test binary goes through these. They only count while a thread
// has switched counting on, so the other tests run as usual.
namespace
{
thread_local bool countingAllocations = false;
// Shared by all threads but bumped only by a thread whose flag is on; relaxed ordering is enough
// because the tests read it back on the same thread after the counted calls.
std::atomic<long> allocationCount { 0 };

void* allocate (std::size_t size)
{
    if (countingAllocations)
        allocationCount.fetch_add (1, std::memory_order_relaxed);

    // malloc of zero bytes may return null, which would look like failure, so a zero-byte request
    // asks for one byte. A null from malloc becomes std::bad_alloc, as a throwing operator new
    // must.
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (countingAllocations)
        allocationCount.fetch_add (1, std::memory_order_relaxed);

    void* p = nullptr;

    // posix_memalign needs an alignment that is a multiple of sizeof(void*), so smaller requested
    // alignments are raised to it.
    if (posix_memalign (&p, std::max (sizeof (void*), (std::size_t) alignment), size == 0 ? 1 : size) != 0)
        throw std::bad_alloc();

    return p;
}

// Construction zeroes the total, so a nested counter would reset an outer one's count. The
// destructor switches counting off for the thread rather than restoring its earlier state.
struct ScopedAllocationCounter
{
    ScopedAllocationCounter()
    {
        allocationCount = 0;
        countingAllocations = true;
    }

    ~ScopedAllocationCounter() { countingAllocations = false; }

    long count() const { return allocationCount.load(); }
};
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }

// The nothrow forms reuse the throwing path and turn its bad_alloc into null.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}

// Every delete form goes to free, which releases memory from both malloc and posix_memalign.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }

using namespace EngineTest;

// A vector of 100 floats needs at least the vector object and its element storage, hence the lower
// bound of two.
TEST (EngineRealtime, CounterSeesAllocations)
{
    ScopedAllocationCounter counter;
    auto* values = new std::vector<float> (100);
    delete values;
    EXPECT_GE (counter.count(), 2);
}

TEST (EngineRealtime, AudioCallbacksNeverAllocate)
{
    VardelleAudioProcessor processor;
    // Registered before prepareToPlay so that latency reports from preparing and from later
    // configuration changes are counted.
    LatencyListener listener; // a host listens for latency changes
    processor.addListener (&listener);
    processor.prepareToPlay (48000.0, 512);

    const auto signal = makeSignal (2, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    long allocations = 0;
    int blocks = 0;

    // Every model at every quality, with auto gain on and off, switching between blocks,
    // and a bypassed block and an odd-sized one now and then.
    for (int round = 0; round < 3; ++round)
    {
        for (const auto quality : allQualities)
        {
            for (const auto model : allModels)
            {
                // Intensity is 35 in round 0, 65 in round 1 and 0 in round 2. Auto gain is on when
                // the model's index and the round share parity, so each model runs both with and
                // without it across the rounds.
                configure (processor, model, quality, round == 2 ? 0.0f : 35.0f + 30.0f * (float) round, toIndex (model) % 2 == round % 2);

                for (int i = 0; i < 4; ++i)
                {
                    // The fourth block of each configuration is 77 samples, shorter than the
                    // prepared 512.
                    const auto length = i == 3 ? 77 : 512;
                    // With avoidReallocating set, shrinking to 77 and growing back to 512 reuses
                    // the buffer's storage; either way it happens outside the counting scope.
                    buffer.setSize (2, length, false, false, true);

                    for (int ch = 0; ch < 2; ++ch)
                        buffer.copyFrom (ch, 0, signal, ch, 0, length);

                    {
                        // Only the processing call sits inside the counting scope, so parameter
                        // changes, buffer resizing and copies are not counted.
                        ScopedAllocationCounter counter;

                        // The third block of each configuration goes through the bypass path
                        // instead.
                        if (i == 2)
                            processor.processBlockBypassed (buffer, midi);
                        else
                            processor.processBlock (buffer, midi);

                        allocations += counter.count();
                    }

                    ++blocks;
                }
            }
        }
    }

    EXPECT_EQ (allocations, 0) << "over " << blocks << " blocks";
    // Checks that the switching above did produce latency changes, so the zero allocation count
    // covers blocks around which latency moved.
    EXPECT_GT (listener.latencyNotifications, 3);
    // The listener is destroyed before the processor, so it is removed here to leave no stale
    // pointer registered.
    processor.removeListener (&listener);
}
