#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
using Filter = juce::dsp::IIR::Filter<float>;

// Below `lo` gives `lo`, otherwise min (v, hi): a NaN passes through and is caught later.
inline float clampTo (float v, float lo, float hi) noexcept { return v < lo ? lo : std::min (v, hi); }

// coth (z) - 1/z, with its series near zero where the closed form cancels badly.
inline float langevinOf (float z) noexcept
{
    if (std::abs (z) < 1.0e-6f)
        return z / 3.0f - z * z * z / 45.0f;

    const auto e = std::exp (clampTo (z + z, -30.0f, 30.0f));
    return (e + 1.0f) / (e - 1.0f) - 1.0f / z;
}

// Derivative of the Langevin function: 1/z^2 + 1 - coth^2 (z).
inline float langevinSlope (float z) noexcept
{
    if (std::abs (z) < 1.0e-4f)
        return 1.0f / 3.0f;

    const auto r = clampTo (z, -15.0f, 15.0f);
    const auto e = std::exp (r + r);
    const auto cothR = (e + 1.0f) / (e - 1.0f);
    return 1.0f / (r * r) + (1.0f - cothR * cothR);
}

/** One hysteresis step plus the tone filters; returns the mixed output.
        m and previousH are the channel's magnetisation and last field. */
inline float magneticStep (float x, float k, float& m, float& previousH, Filter& bump, Filter& lowPass) noexcept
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
    const auto anhysteretic = langevinOf (xe);
    const auto slope = langevinSlope (xe);

    const auto difference = anhysteretic - m;
    const auto denominator = direction * 0.2f - difference * 0.01f;

    auto dMdH = (slope * 2.5f) * 0.8f;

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

    const auto w = lowPass.processSample (bump.processSample (newM));
    return w * k + (1.0f - k) * x;
}
} // namespace

float VardelleAudioProcessor::langevin (float z) { return langevinOf (z); }

float VardelleAudioProcessor::processMagnetic (float x, float intensity, int channel)
{
    if (intensity < 0.1f)
        return x;

    const auto c = (std::size_t) channel;
    return magneticStep (x, intensity / 100.0f, magnetisation[c], previousDrive[c], magneticBumpFilters[c], magneticLowPassFilters[c]);
}

void VardelleAudioProcessor::processMagneticChannel (float* samples, int numSamples, float intensity, int channel)
{
    if (intensity < 0.1f)
        return;

    const auto c = (std::size_t) channel;
    const auto k = intensity / 100.0f;
    auto& bump = magneticBumpFilters[c];
    auto& lowPass = magneticLowPassFilters[c];

    // The state lives in registers for the block and goes back once at its end.
    auto m = magnetisation[c];
    auto previousH = previousDrive[c];

    for (int i = 0; i < numSamples; ++i)
        samples[i] = magneticStep (samples[i], k, m, previousH, bump, lowPass);

    magnetisation[c] = m;
    previousDrive[c] = previousH;
}
