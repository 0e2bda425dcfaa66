#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float followerFloor = 1.0e-8f;
constexpr float autoGainThreshold = 1.0e-6f;
constexpr float minimumGain = 0.1f;
constexpr float maximumGain = 10.0f;
constexpr float levelThreshold = 1.0e-5f;

float rmsOf (float sumOfSquares, int numSamples) noexcept { return std::sqrt (sumOfSquares / (float) numSamples); }

// Sum of squares in sample order, so the result doesn't depend on vector width.
float blockRms (const float* samples, int numSamples) noexcept
{
    auto sum = 0.0f;

    for (int i = 0; i < numSamples; ++i)
        sum += samples[i] * samples[i];

    return rmsOf (sum, numSamples);
}

void updateFollower (float& follower, float rms, float smoothing) noexcept
{
    // A block whose squares overflow says nothing usable about loudness; the follower keeps its value.
    if (! std::isfinite (rms))
        return;

    follower = smoothing * follower + (1.0f - smoothing) * rms;

    if (follower < followerFloor)
        follower = 0.0f;
}
} // namespace

float VardelleAudioProcessor::followerSmoothingForBlock (int numSamples) const
{
    // One step per sample, applied for the whole block at once: 0.1 s at any block size.
    return std::pow (rmsSmoothing, (float) numSamples);
}

void VardelleAudioProcessor::measureInputRms (const juce::AudioBuffer<float>& buffer)
{
    const auto numSamples = buffer.getNumSamples();

    if (numSamples <= 0)
        return;

    const auto smoothing = followerSmoothingForBlock (numSamples);

    // The output follower sees each block through the oversampler, the latency late. The
    // input follower measures the input just as late, from the bypass line, so that at the
    // start of a sound both followers see the same moment and the gain doesn't leap.
    const auto delay = getLatencySamples();

    for (int ch = 0; ch < numStateChannels (buffer.getNumChannels()); ++ch)
    {
        auto sum = 0.0f;
        bypassDelay.forEachDelayed (buffer.getReadPointer (ch), numSamples, ch, delay, [&sum] (float sample)
                                    { sum += sample * sample; });
        updateFollower (inputRms[(std::size_t) ch], rmsOf (sum, numSamples), smoothing);
    }
}

void VardelleAudioProcessor::applyAutoGain (juce::AudioBuffer<float>& buffer, bool autoGainOn)
{
    const auto numSamples = buffer.getNumSamples();

    if (numSamples <= 0)
        return;

    const auto smoothing = followerSmoothingForBlock (numSamples);

    for (int ch = 0; ch < numStateChannels (buffer.getNumChannels()); ++ch)
    {
        auto* samples = buffer.getWritePointer (ch);
        auto& follower = outputRms[(std::size_t) ch];

        // The output follower tracks the processed signal even while auto gain is off.
        updateFollower (follower, blockRms (samples, numSamples), smoothing);

        if (autoGainOn && follower > autoGainThreshold)
        {
            auto gain = inputRms[(std::size_t) ch] / follower;
            gain = gain < minimumGain ? minimumGain : std::min (gain, maximumGain);
            juce::FloatVectorOperations::multiply (samples, gain, numSamples);
        }
    }
}

float VardelleAudioProcessor::getPeakLevelDb (const juce::AudioBuffer<float>& buffer)
{
    if (buffer.getNumChannels() == 0)
        return levelFloorDb;

    const auto peak = buffer.getMagnitude (0, buffer.getNumSamples());

    if (peak > levelThreshold)
        return std::max (levelFloorDb, 20.0f * std::log10 (peak));

    return levelFloorDb;
}
