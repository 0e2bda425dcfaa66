/*
 * Runs the selected saturation model over audio, either one sample at a time or over whole buffers
 * and oversampled blocks. The buffer and block walkers take channels in pairs and hand each pair
 * to processModelChannels. That method picks the model once per call through withModel and builds
 * one lane per channel from the model's state view. runModel then runs each lane sample by sample,
 * or, for lanes with tone filters, in stretches through the shared modelScratch: all shaping
 * first, then all filtering. Each lane's finish() runs after its last sample, so state kept in
 * locals is stored back.
 */
#include "processor/ModelKernels.h"
#include "processor/PluginProcessor.h"

#include <algorithm>

#if defined(__GNUC__)
    // Pulls the filters' per-sample code into the loops, where it can stay in registers.
    #define VARDELLE_FLATTEN __attribute__ ((flatten))
#else
    #define VARDELLE_FLATTEN
#endif

using namespace ModelKernels;
using namespace Vardelle;

namespace
{
// Two channels in one loop: their recursions are independent, so the processor can
// overlap them. Each channel still sees its own samples in order.
template <typename Lane>
VARDELLE_FLATTEN void runLanes (Lane& first, float* firstSamples, Lane& second, float* secondSamples, int numSamples) noexcept
{
    // Each iteration feeds sample i of both channels. The two lanes share no state, so
    // interleaving them changes neither channel's result.
    for (int i = 0; i < numSamples; ++i)
    {
        firstSamples[i] = first (firstSamples[i]);
        secondSamples[i] = second (secondSamples[i]);
    }
}

template <typename Lane>
VARDELLE_FLATTEN void runLane (Lane& lane, float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = lane (samples[i]);
}

// The same in two passes: all the shaping (the maths functions, the hysteresis) first,
// then the tone filters, so that each loop keeps its own values in registers.
template <typename Lane>
VARDELLE_FLATTEN void shapeLanes (Lane& first, const float* firstSamples, float* firstShaped, Lane& second, const float* secondSamples, float* secondShaped, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        firstShaped[i] = first.shape (firstSamples[i]);
        secondShaped[i] = second.shape (secondSamples[i]);
    }
}

template <typename Lane>
VARDELLE_FLATTEN void toneLanes (Lane& first, float* firstSamples, const float* firstShaped, Lane& second, float* secondSamples, const float* secondShaped, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        firstSamples[i] = first.tone (firstShaped[i], firstSamples[i]);
        secondSamples[i] = second.tone (secondShaped[i], secondSamples[i]);
    }
}

template <typename Lane>
VARDELLE_FLATTEN void shapeLane (Lane& lane, const float* samples, float* shaped, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        shaped[i] = lane.shape (samples[i]);
}

template <typename Lane>
VARDELLE_FLATTEN void toneLane (Lane& lane, float* samples, const float* shaped, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = lane.tone (shaped[i], samples[i]);
}

// Two per-channel stretches of modelScratch and their common length. A length of 0 makes runModel
// use the single-pass loops.
struct Scratch
{
    float* first;
    float* second;
    int length;
};

// makeLane takes a channel index and returns that channel's lane, so the second channel of a pair
// is always firstChannel + 1.
template <typename MakeLane>
void runModel (MakeLane&& makeLane, float* first, float* second, int numSamples, int firstChannel, Scratch scratch)
{
    auto firstLane = makeLane ((std::size_t) firstChannel);
    using Lane = decltype (firstLane);
    // Two passes need a lane with tone filters and somewhere to keep the shaped values. Before
    // prepareToPlay, modelScratch is empty, the length is 0, and the one-pass loop runs instead.
    const auto inTwoPasses = Lane::hasTone && scratch.length > 0;

    if (second != nullptr)
    {
        auto secondLane = makeLane ((std::size_t) firstChannel + 1);

        if (inTwoPasses)
        {
            // The samples are cut into stretches no longer than the scratch. With 512-sample
            // preparation each channel's half holds 2048 floats, so a 5000-sample block goes
            // through as 2048, 2048 and 904.
            for (int start = 0; start < numSamples; start += scratch.length)
            {
                const auto length = std::min (scratch.length, numSamples - start);
                shapeLanes (firstLane, first + start, scratch.first, secondLane, second + start, scratch.second, length);
                toneLanes (firstLane, first + start, scratch.first, secondLane, second + start, scratch.second, length);
            }
        }
        else
        {
            runLanes (firstLane, first, secondLane, second, numSamples);
        }

        // finish() comes only after the last stretch, so the lane's locals carry over from one
        // stretch to the next and are stored back once per call.
        secondLane.finish();
    }
    else if (inTwoPasses)
    {
        for (int start = 0; start < numSamples; start += scratch.length)
        {
            const auto length = std::min (scratch.length, numSamples - start);
            shapeLane (firstLane, first + start, scratch.first, length);
            toneLane (firstLane, first + start, scratch.first, length);
        }
    }
    else
    {
        runLane (firstLane, first, numSamples);
    }

    // The first lane is finished in every branch, whether it ran alone or as part of a pair.
    firstLane.finish();
}
} // namespace

//==============================================================================
float VardelleAudioProcessor::processModelSample (float x, int model, float intensity, int channel)
{
    // A channel without state (more inputs than outputs) passes unchanged.
    if (channel < 0 || channel >= (int) magnetisation.size())
        return x;

    // y starts as x, so a model index outside the table, for which withModel calls nothing,
    // returns the input unchanged.
    auto y = x;
    withModel (model, [&] (auto m)
               { y = processSample<decltype (m)> (modelState (m), (std::size_t) channel, x, intensity, currentQuality); });
    return y;
}

void VardelleAudioProcessor::processModelBuffer (juce::AudioBuffer<float>& buffer, int model, float intensity)
{
    // Below the threshold, and for a model index outside the table, every sample and every state stays as it is.
    if (isBypassedByIntensity (intensity))
        return;

    // Channels beyond those with state are left untouched. ch steps by two so that each pair goes
    // through one call, and an odd last channel goes alone with second set to null.
    const auto numChannels = numStateChannels (buffer.getNumChannels());

    for (int ch = 0; ch < numChannels; ch += 2)
    {
        auto* second = ch + 1 < numChannels ? buffer.getWritePointer (ch + 1) : nullptr;
        processModelChannels (buffer.getWritePointer (ch), second, buffer.getNumSamples(), model, intensity, ch);
    }
}

void VardelleAudioProcessor::processModelBlock (juce::dsp::AudioBlock<float>& block, int model, float intensity)
{
    if (isBypassedByIntensity (intensity))
        return;

    const auto numChannels = numStateChannels ((int) block.getNumChannels());

    for (int ch = 0; ch < numChannels; ch += 2)
    {
        auto* second = ch + 1 < numChannels ? block.getChannelPointer ((std::size_t) ch + 1) : nullptr;
        processModelChannels (block.getChannelPointer ((std::size_t) ch), second, (int) block.getNumSamples(), model, intensity, ch);
    }
}

void VardelleAudioProcessor::processModelChannels (float* first, float* second, int numSamples, int model, float intensity, int firstChannel)
{
    // Below the threshold no lane is built, so the samples and every channel's state stay as they
    // are.
    if (isBypassedByIntensity (intensity))
        return;

    const auto k = intensityFactor (intensity);
    // Each channel of the pair gets half of modelScratch. The length is counted in floats and was
    // sized in prepareToPlay for the longest 4x-oversampled block.
    const auto half = modelScratch.size() / 2;
    const Scratch scratch { modelScratch.data(), modelScratch.data() + half, (int) half };

    const auto runWith = [&] (auto entry)
    {
        using ModelType = decltype (entry);
        const auto state = modelState (entry);
        // Each lane gets the intensity factor k (intensity / 100, so 50 % gives 0.5) and the
        // current QUALITY index.
        const auto makeLane = [&state, k, this] (std::size_t c)
        { return ModelType::makeLane (state, c, k, currentQuality); };
        runModel (makeLane, first, second, numSamples, firstChannel, scratch);
    };

    // One dispatch per block; the loops themselves are model-specific.
    withModel (model, runWith);
}

// Counts the channels that have state by the length of magnetisation, so a block with more
// channels than were prepared leaves the extra ones unprocessed.
int VardelleAudioProcessor::numStateChannels (int blockChannels) const noexcept
{
    return std::min (blockChannels, (int) magnetisation.size());
}

//==============================================================================
float VardelleAudioProcessor::processTube (float x, float intensity, int channel)
{
    // processSample passes the sample through below the threshold. Otherwise it builds this
    // channel's lane, runs one sample and calls finish() so the state is stored back.
    return processSample<TubeModel> (modelState (TubeModel {}), (std::size_t) channel, x, intensity, currentQuality);
}

float VardelleAudioProcessor::processTransformer (float x, float intensity, int channel)
{
    return processSample<TransformerModel> (modelState (TransformerModel {}), (std::size_t) channel, x, intensity, currentQuality);
}

float VardelleAudioProcessor::processDiode (float x, float intensity)
{
    // DIODE's state view is empty, so every call uses channel 0 and the channel makes no
    // difference.
    return processSample<DiodeModel> (modelState (DiodeModel {}), 0, x, intensity, currentQuality);
}

//==============================================================================
TubeModel::State VardelleAudioProcessor::modelState (TubeModel) { return { tubePresenceFilters }; }

TransformerModel::State VardelleAudioProcessor::modelState (TransformerModel) { return { transformerBumpFilters, transformerAirFilters }; }

// An empty view, because DIODE reads none of the processor's members.
DiodeModel::State VardelleAudioProcessor::modelState (DiodeModel) { return {}; }
