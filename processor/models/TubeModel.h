#pragma once

#include "processor/Definitions.h"
#include "processor/ModelKernels.h"

namespace Vardelle
{
/** TUBE: an asymmetric shaper, soft towards +1 and tanh-shaped towards -2/3, whose asymmetry
    makes its even harmonics; then a signed square term that adds a tenth of s^2 to the magnitude
    of either half, with the sign of s; and a presence lift after it. */
struct TubeModel
{
    static constexpr auto id = Model::tube;

    // At full intensity the drive is (1 + driveRange) times the input.
    static constexpr float driveRange = 4.5f;
    // Negative drive goes through tanh (d * negativeHardness) / negativeHardness, towards -1 / 1.5.
    static constexpr float negativeHardness = 1.5f;
    // Scales s * |s|, which is odd-symmetric (it adds no even harmonics of its own).
    static constexpr float signedSquareAmount = 0.1f;
    static constexpr float outputGain = 1.2f;

    static constexpr float presenceFrequencyHz = 3000.0f;
    static constexpr float presenceQ = 0.7f;
    static constexpr float presenceGainDb = 1.5f;

    static float shape (float x, float k) noexcept
    {
        const auto d = (k * driveRange + 1.0f) * x;
        const auto s = d >= 0.0f ? d / (std::abs (d) + 1.0f)
                                 : std::tanh (d * negativeHardness) / negativeHardness;
        return (s + signedSquareAmount * s * std::abs (s)) * outputGain;
    }

    //==============================================================================
    /** The processor's per-channel state of this model. */
    struct State
    {
        ModelKernels::Filters& presence;
    };

    struct Lane
    {
        static constexpr bool hasTone = true;

        ModelKernels::Filter& presence;
        float k;

        float shape (float x) noexcept { return TubeModel::shape (x, k); }
        float tone (float v, float x) noexcept { return ModelKernels::mixWet (presence.processSample (v), k, x); }
        float operator() (float x) noexcept { return tone (shape (x), x); }
        void finish() noexcept {}
    };

    static Lane makeLane (const State& state, std::size_t channel, float k, int /*quality*/) noexcept
    {
        return { state.presence[channel], k };
    }

    //==============================================================================
    static void prepare (const State& state, std::size_t numChannels, double sampleRate)
    {
        using namespace ModelKernels;

        state.presence.resize (numChannels);

        const auto presence = Coefficients::makePeakFilter (sampleRate,
                                                            toneFrequency (presenceFrequencyHz, sampleRate),
                                                            presenceQ,
                                                            juce::Decibels::decibelsToGain (presenceGainDb));
        setCoefficientsAndReset (state.presence, *presence);
    }

    static void reset (const State& state) { ModelKernels::resetAll (state.presence); }
};
} // namespace Vardelle
