/*
 * Prepares and releases the processor's DSP state: the two oversamplers, the scratch buffer, each
 * model's state through its modelState() view, the RMS followers and the bypass delay.
 * prepareToPlay builds all of these from the host's rate and block size. releaseResources clears
 * their history without freeing them, and latencyForQuality reports the delay that a QUALITY index
 * adds.
 */
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>

using namespace Vardelle;

namespace
{
// These values are used when the host calls prepareToPlay without a usable rate or block size.
constexpr double fallbackSampleRate = 44100.0;
constexpr int fallbackBlockSize = 512;
constexpr float rmsTimeConstantSeconds = 0.1f;

// numStages is the number of doubling stages, so 1 gives 2x and 2 gives 4x. The filters are
// maximum-quality equiripple half-band FIRs, and the latency is not forced to a whole number of
// samples.
std::unique_ptr<juce::dsp::Oversampling<float>> makeOversampler (int numChannels, std::size_t numStages, int maximumBlockSize)
{
    // An oversampler needs at least one channel; with no outputs nothing is ever run through it.
    auto oversampler = std::make_unique<juce::dsp::Oversampling<float>> ((std::size_t) std::max (1, numChannels),
                                                                         numStages,
                                                                         juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple,
                                                                         true,
                                                                         false);
    oversampler->initProcessing ((std::size_t) maximumBlockSize);
    return oversampler;
}
} // namespace

void VardelleAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // Some hosts activate before they have sent a processing set-up.
    if (! (sampleRate > 0.0))
        sampleRate = fallbackSampleRate;

    if (maximumExpectedSamplesPerBlock <= 0)
        maximumExpectedSamplesPerBlock = fallbackBlockSize;

    const auto numChannels = std::max (0, getTotalNumOutputChannels());
    const auto n = (std::size_t) numChannels;

    oversampler2x = makeOversampler (numChannels, 1, maximumExpectedSamplesPerBlock);
    oversampler4x = makeOversampler (numChannels, 2, maximumExpectedSamplesPerBlock);
    preparedBlockSize = maximumExpectedSamplesPerBlock;
    // Room for two channels of the longest block at 4x, for example 2 * 512 * 4 = 4096 floats.
    // processModelChannels splits this buffer in half, one half per channel.
    modelScratch.assign (2 * (std::size_t) maximumExpectedSamplesPerBlock * oversampler4x->getOversamplingFactor(), 0.0f);

    forEachModel ([this, n, sampleRate] (auto model)
                  { decltype (model)::prepare (modelState (model), n, sampleRate); });

    inputRms.resize (n, 0.0f);
    outputRms.resize (n, 0.0f);

    // A per-sample one-pole coefficient for a 0.1 s time constant. At 48 kHz, exp (-1 / 4800) is
    // about 0.99979.
    rmsSmoothing = std::exp (-1.0f / ((float) sampleRate * rmsTimeConstantSeconds));

    // The raw value of a choice parameter is its index, so the cast gives the QUALITY index
    // directly.
    currentQuality = (int) parameters.getRawParameterValue (ParameterIds::quality)->load();
    setLatencySamples (latencyForQuality (currentQuality));

    // The delay is sized for the larger of the MID and HIGH latencies, so either quality fits
    // without preparing again.
    bypassDelay.prepare (numChannels, std::max (latencyForQuality (toIndex (Quality::mid)), latencyForQuality (toIndex (Quality::high))));
}

void VardelleAudioProcessor::releaseResources()
{
    if (oversampler2x != nullptr)
        oversampler2x->reset();

    if (oversampler4x != nullptr)
        oversampler4x->reset();

    forEachModel ([this] (auto model)
                  { decltype (model)::reset (modelState (model)); });

    // resize in prepareToPlay keeps the values of existing channels. Zeroing them here makes the
    // followers restart from silence.
    std::fill (inputRms.begin(), inputRms.end(), 0.0f);
    std::fill (outputRms.begin(), outputRms.end(), 0.0f);

    bypassDelay.clear();
}

int VardelleAudioProcessor::latencyForQuality (int quality) const
{
    if (quality == toIndex (Quality::mid) && oversampler2x != nullptr)
        return (int) oversampler2x->getLatencyInSamples();

    if (quality == toIndex (Quality::high) && oversampler4x != nullptr)
        return (int) oversampler4x->getLatencyInSamples();

    // LOW runs at the host rate, and before preparation there is no oversampler to ask, so both
    // cases give 0.
    return 0;
}
