#pragma once

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <vector>

// What the four saturation models share: the intensity law, the dry/wet mix and the pieces
// of filtering that more than one model could use. Each model's own maths lives in its
// header under processor/models/.
namespace ModelKernels
{
using Filter = juce::dsp::IIR::Filter<float>;
using Filters = std::vector<Filter>;
using Coefficients = juce::dsp::IIR::Coefficients<float>;

constexpr float intensityBypassThreshold = 0.1f;

inline bool isBypassedByIntensity (float intensity) noexcept { return intensity < intensityBypassThreshold; }

inline float intensityFactor (float intensity) noexcept { return intensity / 100.0f; }

inline float mixWet (float wet, float k, float dry) noexcept { return wet * k + (1.0f - k) * dry; }

// Below `lo` gives `lo`, otherwise min (v, hi): a NaN passes through and is caught later.
inline float clampTo (float v, float lo, float hi) noexcept { return v < lo ? lo : std::min (v, hi); }

/** A first-order DC blocker: y = (v - v1) + r * y1, then v1 = v and y1 = y.
    previousInput and previousOutput are the channel's v1 and y1. */
inline float blockDc (float v, float r, float& previousInput, float& previousOutput) noexcept
{
    const auto y = (v - previousInput) + r * previousOutput;
    previousInput = v;
    previousOutput = y;
    return y;
}

//==============================================================================
// The designers need a frequency below half the rate; at low host rates the fixed tone
// frequencies would reach it, so there they stop just short of it.
inline float toneFrequency (float frequency, double sampleRate)
{
    if ((double) frequency >= sampleRate * 0.5)
        return (float) (sampleRate * 0.499);

    return frequency;
}

/** Gives every filter of a channel set the same coefficients, and clears its history. */
inline void setCoefficientsAndReset (Filters& filters, const Coefficients& coefficients)
{
    for (auto& filter : filters)
    {
        *filter.coefficients = coefficients;
        filter.reset();
    }
}

inline void resetAll (Filters& filters)
{
    for (auto& filter : filters)
        filter.reset();
}

//==============================================================================
/* A model's lane is one channel's view of it for the walkers. shape() is the part before
   the tone filters (it may advance the model's own state), tone() runs the filters and the
   dry/wet mix; finish() stores any state kept in locals. The walkers may run shape() over
   a stretch of samples before tone() over the same stretch: the filters only see the
   shaped values, so the result is the same as one sample at a time. */

/** One sample through one channel of a model, with the channel's state stored back; below the
    intensity threshold the sample and the state stay as they are. */
template <typename ModelType>
float processSample (const typename ModelType::State& state, std::size_t channel, float x, float intensity, int quality) noexcept
{
    if (isBypassedByIntensity (intensity))
        return x;

    auto lane = ModelType::makeLane (state, channel, intensityFactor (intensity), quality);
    const auto y = lane (x);
    lane.finish();
    return y;
}
} // namespace ModelKernels
