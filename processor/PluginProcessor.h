#pragma once

#include "processor/BypassDelay.h"
#include "processor/ModelTable.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

//==============================================================================
/** The saturation processor: four models, one intensity control, three qualities,
    auto gain and the input/output peak levels that the editor's meters show.
*/
class VardelleAudioProcessor final : public juce::AudioProcessor
{
public:
    VardelleAudioProcessor();
    ~VardelleAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    using AudioProcessor::processBlockBypassed;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    static constexpr float levelFloorDb = -100.0f;

    juce::AudioProcessorValueTreeState parameters;

    std::atomic<float> inputLevelDb { levelFloorDb };
    std::atomic<float> outputLevelDb { levelFloorDb };

private:
    //==============================================================================
    friend struct VardelleProcessorTestAccess;

    // Saturation: per-sample dispatch and the two walkers.
    float processModelSample (float x, int model, float intensity, int channel);
    void processModelBuffer (juce::AudioBuffer<float>& buffer, int model, float intensity);
    void processModelBlock (juce::dsp::AudioBlock<float>& block, int model, float intensity);

    // One sample of one model; the model headers hold the maths.
    float processTube (float x, float intensity, int channel);
    float processTransformer (float x, float intensity, int channel);
    float processDiode (float x, float intensity);
    float processMagnetic (float x, float intensity, int channel);
    float langevin (float z);

    // Each model's view of the members below that hold its state, one per entry of the model table.
    // The walkers, preparation and release reach a model's state only through these.
    Vardelle::MagneticModel::State modelState (Vardelle::MagneticModel);
    Vardelle::TubeModel::State modelState (Vardelle::TubeModel);
    Vardelle::TransformerModel::State modelState (Vardelle::TransformerModel);
    Vardelle::DiodeModel::State modelState (Vardelle::DiodeModel);

    // One model over one channel, or over two at once (second may be null), in place.
    void processModelChannels (float* first, float* second, int numSamples, int model, float intensity, int firstChannel);

    // Runs the model inside an oversampler, in pieces no longer than it was prepared for.
    void processOversampled (juce::dsp::Oversampling<float>& oversampler,
                             juce::AudioBuffer<float>& buffer,
                             int model,
                             float intensity);

    // Channels of a block that have per-channel state.
    int numStateChannels (int blockChannels) const noexcept;

    // Auto gain and levels.
    void measureInputRms (const juce::AudioBuffer<float>& buffer);
    void applyAutoGain (juce::AudioBuffer<float>& buffer, bool autoGainOn);
    float getPeakLevelDb (const juce::AudioBuffer<float>& buffer);

    // Follower coefficient for a whole block, so the time constant doesn't depend on its length.
    float followerSmoothingForBlock (int numSamples) const;

    // Before any filter or follower sees the input: NaN and infinite samples become silence,
    // finite ones beyond +-1e6 are limited to it.
    static void screenInput (juce::AudioBuffer<float>& buffer, int numChannels);

    // Latency of a QUALITY index, from the oversampler that serves it.
    int latencyForQuality (int quality) const;

    // Acts on a QUALITY index that differs from the current one: new latency, oversamplers reset.
    void followQuality (int quality);

    //==============================================================================
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler2x;
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler4x;

    int currentQuality = 1;

    std::vector<juce::dsp::IIR::Filter<float>> transformerBumpFilters;
    std::vector<juce::dsp::IIR::Filter<float>> transformerAirFilters;
    std::vector<juce::dsp::IIR::Filter<float>> tubePresenceFilters;
    std::vector<juce::dsp::IIR::Filter<float>> magneticBumpFilters;
    std::vector<juce::dsp::IIR::Filter<float>> magneticLowPassFilters;

    std::vector<float> magnetisation;
    std::vector<float> previousDrive;
    std::vector<float> inputRms;
    std::vector<float> outputRms;

    float rmsSmoothing = 0.0f;

    //==============================================================================
    // Keeps host bypass aligned with the latency reported at MID and HIGH.
    BypassDelay bypassDelay;

    // The longest host block the oversamplers were prepared for.
    int preparedBlockSize = 0;

    // Shaped samples of two channels between the models' shaping and their tone filters.
    std::vector<float> modelScratch;

    // MAGNETIC's DC blocker before its tone filters: per channel the last input and output,
    // and the coefficient for each QUALITY, since the model runs at 1, 2 or 4 times the rate.
    std::vector<float> magneticDcInput;
    std::vector<float> magneticDcOutput;
    std::array<float, Vardelle::numQualities> magneticDcCoefficients {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VardelleAudioProcessor)
};
