/*
 * Saturates each sample with a tanh curve bounded at ±0.8, then runs it through a per-channel low
 * peak and an air-band high shelf. The filtered result goes to ModelKernels::mixWet along with the
 * dry input and k. The processor's filter arrays, reached through State, must first be sized and
 * given coefficients by prepare. makeLane then binds one channel's two filters by reference, so
 * filter history lasts from block to block and finish has nothing to write back.
 */
#pragma once

#include "processor/Definitions.h"
#include "processor/ModelKernels.h"

namespace Vardelle
{
/** TRANSFORMER: a symmetric tanh shaper limited to +-ceiling, then a low bump and a gentle
    lift of the air band. */
struct TransformerModel
{
    static constexpr auto id = Model::transformer;

    // At full intensity the drive is (1 + driveRange) times the input.
    static constexpr float driveRange = 7.5f;
    // The output never goes beyond +-ceiling; the slope at zero stays the drive.
    static constexpr float ceiling = 0.8f;

    static constexpr float bumpFrequencyHz = 60.0f;
    static constexpr float bumpQ = 0.7f;
    static constexpr float bumpGainDb = 2.0f;

    static constexpr float airFrequencyHz = 8000.0f;
    static constexpr float airQ = 0.7f;
    static constexpr float airGainDb = 1.0f;

    static float shape (float x, float k) noexcept
    {
        // Dividing by ceiling inside tanh and multiplying by it outside keeps the slope at zero
        // equal to the drive. For example, k = 1 gives a drive of 8.5, and x = 0.1 gives tanh
        // (1.0625) * 0.8 ≈ 0.629.
        return std::tanh ((k * driveRange + 1.0f) * x / ceiling) * ceiling;
    }

    //==============================================================================
    /** The processor's per-channel state of this model. */
    struct State
    {
        // These refer to the processor's own per-channel arrays. prepare resizes them, so it must
        // run before makeLane indexes them.
        ModelKernels::Filters& bump;
        ModelKernels::Filters& air;
    };

    struct Lane
    {
        static constexpr bool hasTone = true;

        // Holding these by reference updates the stored filters in place, which is why finish is
        // empty.
        ModelKernels::Filter& bump;
        ModelKernels::Filter& air;
        float k;

        float shape (float x) noexcept { return TransformerModel::shape (x, k); }
        // The bump runs before the air shelf. The mix receives the unshaped input x alongside the
        // filtered v.
        float tone (float v, float x) noexcept { return ModelKernels::mixWet (air.processSample (bump.processSample (v)), k, x); }
        float operator() (float x) noexcept { return tone (shape (x), x); }
        void finish() noexcept {}
    };

    static Lane makeLane (const State& state, std::size_t channel, float k, int /*quality*/) noexcept
    {
        // The channel index is not checked: it must be below the channel count last passed to
        // prepare.
        return { state.bump[channel], state.air[channel], k };
    }

    //==============================================================================
    static void prepare (const State& state, std::size_t numChannels, double sampleRate)
    {
        using namespace ModelKernels;

        state.bump.resize (numChannels);
        state.air.resize (numChannels);

        const auto bump = Coefficients::makePeakFilter (sampleRate,
                                                        toneFrequency (bumpFrequencyHz, sampleRate),
                                                        bumpQ,
                                                        juce::Decibels::decibelsToGain (bumpGainDb));
        const auto air = Coefficients::makeHighShelf (sampleRate,
                                                      toneFrequency (airFrequencyHz, sampleRate),
                                                      airQ,
                                                      juce::Decibels::decibelsToGain (airGainDb));
        setCoefficientsAndReset (state.bump, *bump);
        setCoefficientsAndReset (state.air, *air);
    }

    static void reset (const State& state)
    {
        ModelKernels::resetAll (state.bump);
        ModelKernels::resetAll (state.air);
    }
};
} // namespace Vardelle
