#pragma once

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

// The per-sample arithmetic of the four saturation models, shared by the single-sample
// entry points and the block walkers so that both give the same bits.
namespace ModelKernels
{
using Filter = juce::dsp::IIR::Filter<float>;

constexpr float intensityBypassThreshold = 0.1f;

inline bool isBypassedByIntensity (float intensity) noexcept { return intensity < intensityBypassThreshold; }

inline float intensityFactor (float intensity) noexcept { return intensity / 100.0f; }

inline float mixWet (float wet, float k, float dry) noexcept { return wet * k + (1.0f - k) * dry; }

//==============================================================================
// Asymmetric: soft towards +1, tanh-shaped towards -2/3 for negative drive.
inline float tubeShape (float x, float k) noexcept
{
    const auto d = (k * 4.5f + 1.0f) * x;
    const auto s = d >= 0.0f ? d / (std::abs (d) + 1.0f)
                             : std::tanh (d * 1.5f) / 1.5f;
    return (s + 0.1f * s * std::abs (s)) * 1.2f;
}

inline float transformerShape (float x, float k) noexcept
{
    return std::tanh ((k * 7.5f + 1.0f) * x / 0.8f) * 0.8f;
}

// Unbounded on purpose: for large drive it keeps growing like |d|^0.9.
inline float diodeShape (float x, float k) noexcept
{
    const auto d = (k * 6.0f + 1.0f) * x;
    const auto e = d / std::pow (std::abs (d) + 1.0f, 0.7f);
    return e * e * e * 0.1f + e * 0.9f;
}

//==============================================================================
// Below `lo` gives `lo`, otherwise min (v, hi): a NaN passes through and is caught later.
inline float clampTo (float v, float lo, float hi) noexcept { return v < lo ? lo : std::min (v, hi); }

// coth (z) - 1/z, with its series near zero where the closed form cancels badly.
inline float langevin (float z) noexcept
{
    if (std::abs (z) < 1.0e-6f)
        return z / 3.0f - z * z * z / 45.0f;

    const auto e = std::exp (clampTo (z + z, -30.0f, 30.0f));
    return (e + 1.0f) / (e - 1.0f) - 1.0f / z;
}

struct LangevinWithSlope
{
    float value, slope;
};

/** The Langevin function and its derivative 1/z^2 + 1 - coth^2 (z).
    Both need coth of the same argument: clamping z to +-15 and doubling it gives
    exactly the doubled argument clamped to +-30, so one exponential serves both. */
inline LangevinWithSlope langevinWithSlope (float z) noexcept
{
    if (std::abs (z) < 1.0e-6f)
        return { z / 3.0f - z * z * z / 45.0f, 1.0f / 3.0f };

    const auto e = std::exp (clampTo (z + z, -30.0f, 30.0f));
    const auto cothZ = (e + 1.0f) / (e - 1.0f);
    const auto value = cothZ - 1.0f / z;

    if (std::abs (z) < 1.0e-4f)
        return { value, 1.0f / 3.0f };

    const auto r = clampTo (z, -15.0f, 15.0f);
    return { value, 1.0f / (r * r) + (1.0f - cothZ * cothZ) };
}

/** One hysteresis step: returns the new magnetisation.
    m and previousH are the channel's magnetisation and last field. */
inline float magnetise (float x, float k, float& m, float& previousH) noexcept
{
    const auto h = (k * 3.0f + 1.0f) * x;

    // The field may move by at most 0.3 per sample; a step of exactly 0 counts as rising.
    auto deltaH = h - previousH;
    float direction;

    if (deltaH < -0.3f)
    {
        deltaH = -0.3f;
        direction = -1.0f;
    }
    else
    {
        deltaH = std::min (deltaH, 0.3f);
        direction = deltaH >= 0.0f ? 1.0f : -1.0f;
    }

    const auto xe = (m * 0.01f + h) / 0.4f;
    const auto anhysteretic = langevinWithSlope (xe);

    const auto difference = anhysteretic.value - m;
    const auto denominator = direction * 0.2f - difference * 0.01f;

    auto dMdH = (anhysteretic.slope * 2.5f) * 0.8f;

    if (std::abs (denominator) > 0.01f)
        dMdH = difference / denominator + dMdH;

    auto newM = clampTo (dMdH, -5.0f, 5.0f) * deltaH + m;
    newM = clampTo (newM, -1.0f, 1.0f);

    if (! std::isfinite (newM))
        newM = 0.0f;

    if (std::abs (newM) < 1.0e-8f)
        newM = 0.0f;

    m = newM;
    previousH = h;
    return newM;
}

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
/* One channel's view of a model for the walkers. shape() is the part before the tone
   filters (it may advance the model's own state), tone() runs the filters and the
   dry/wet mix; finish() stores any state kept in locals. The walkers may run shape()
   over a stretch of samples before tone() over the same stretch: the filters only
   see the shaped values, so the result is the same as one sample at a time. */
struct TubeLane
{
    static constexpr bool hasTone = true;

    Filter& presence;
    float k;

    float shape (float x) noexcept { return tubeShape (x, k); }
    float tone (float v, float x) noexcept { return mixWet (presence.processSample (v), k, x); }
    float operator() (float x) noexcept { return tone (shape (x), x); }
    void finish() noexcept {}
};

struct TransformerLane
{
    static constexpr bool hasTone = true;

    Filter& bump;
    Filter& air;
    float k;

    float shape (float x) noexcept { return transformerShape (x, k); }
    float tone (float v, float x) noexcept { return mixWet (air.processSample (bump.processSample (v)), k, x); }
    float operator() (float x) noexcept { return tone (shape (x), x); }
    void finish() noexcept {}
};

struct DiodeLane
{
    static constexpr bool hasTone = false;

    float k;

    float shape (float x) noexcept { return mixWet (diodeShape (x, k), k, x); }
    float tone (float v, float) noexcept { return v; }
    float operator() (float x) noexcept { return shape (x); }
    void finish() noexcept {}
};

// Keeps the channel's magnetisation, field and DC blocker state in locals for the block.
// The remanent magnetisation would otherwise stay on the output as DC once the input stops.
struct MagneticLane
{
    static constexpr bool hasTone = true;

    /** The state of one channel that lives from block to block. */
    struct State
    {
        float& magnetisation;
        float& previousDrive;
        float& dcInput;
        float& dcOutput;
        Filter& bump;
        Filter& lowPass;
    };

    MagneticLane (float kToUse, float dcCoefficientToUse, State stateToUse) noexcept
        : k (kToUse)
        , dcCoefficient (dcCoefficientToUse)
        , m (stateToUse.magnetisation)
        , previousH (stateToUse.previousDrive)
        , dcInput (stateToUse.dcInput)
        , dcOutput (stateToUse.dcOutput)
        , stored (stateToUse)
    {
    }

    float shape (float x) noexcept { return magnetise (x, k, m, previousH); }

    float tone (float v, float x) noexcept
    {
        const auto filtered = stored.lowPass.processSample (stored.bump.processSample (v));
        return mixWet (blockDc (filtered, dcCoefficient, dcInput, dcOutput), k, x);
    }

    float operator() (float x) noexcept { return tone (shape (x), x); }

    void finish() noexcept
    {
        stored.magnetisation = m;
        stored.previousDrive = previousH;
        stored.dcInput = dcInput;
        stored.dcOutput = dcOutput;
    }

    float k, dcCoefficient, m, previousH, dcInput, dcOutput;
    State stored;
};
} // namespace ModelKernels
