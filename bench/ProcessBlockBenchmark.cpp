#include <benchmark/benchmark.h>

#include "processor/PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <ctime>
#include <memory>

// processBlock at 48 kHz, stereo, 512-sample blocks. Every MODEL at every QUALITY runs at
// INTENSITY 70; each quality also has a reference run at INTENSITY 0, where the models stay
// idle (at MID and HIGH that leaves the oversampler's round trip alone).
//
// The reported time is the CPU time of one block (the copy of fresh input into it included). Counters: xRealTime is seconds of audio
// per second of CPU; vsReference is the time of a block relative to a reference block at
// the same quality. The two are timed alternately, block by block, in the same run, so
// that whatever else the machine is doing weighs on both alike.
using namespace Vardelle;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int referenceModel = -1;

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
}

void setParameter (VardelleAudioProcessor& processor, const char* id, float plainValue)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

juce::AudioBuffer<float> makeInput()
{
    juce::AudioBuffer<float> input (2, blockSize);
    juce::Random random (42);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            input.setSample (ch, i, 0.6f * std::sin (0.013f * (float) (i + 97 * ch)) + 0.2f * (random.nextFloat() * 2.0f - 1.0f));

    return input;
}

/** One prepared processor and its block; process() gives the CPU time of one block. */
struct Runner
{
    Runner (int quality, int model, float intensity)
        : input (makeInput())
    {
        setParameter (processor, ParameterIds::quality, (float) quality);
        setParameter (processor, ParameterIds::model, (float) model);
        setParameter (processor, ParameterIds::intensity, intensity);
        setParameter (processor, ParameterIds::autoGain, 0.0f);
        processor.prepareToPlay (sampleRate, blockSize);

        for (int i = 0; i < 16; ++i)
            process();
    }

    double process()
    {
        // Fresh input for every block, so that each case sees the same signal throughout.
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input, ch, 0, blockSize);

        const auto start = threadCpuSeconds();
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        return threadCpuSeconds() - start;
    }

    VardelleAudioProcessor processor;
    juce::AudioBuffer<float> input;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
};

void processBlockBenchmark (benchmark::State& state, int quality, int model)
{
    Runner reference (quality, toIndex (Model::magnetic), 0.0f);
    std::unique_ptr<Runner> measured;

    if (model != referenceModel)
        measured = std::make_unique<Runner> (quality, model, 70.0f);

    double measuredSeconds = 0.0, referenceSeconds = 0.0;

    for (auto _ : state)
    {
        const auto referenceTime = reference.process();
        const auto measuredTime = measured != nullptr ? measured->process() : referenceTime;

        referenceSeconds += referenceTime;
        measuredSeconds += measuredTime;
        state.SetIterationTime (measuredTime);
    }

    state.counters["xRealTime"] = ((double) blockSize / sampleRate) * (double) state.iterations() / measuredSeconds;
    state.counters["vsReference"] = measuredSeconds / referenceSeconds;
}

void registerBenchmarks()
{
    for (int quality = 0; quality < numQualities; ++quality)
    {
        for (int model = referenceModel; model < numModels; ++model)
        {
            const auto name = juce::String ("processBlock/") + qualityNames[(std::size_t) quality] + "/"
                              + (model == referenceModel ? "reference" : modelNames[(std::size_t) model]);

            benchmark::RegisterBenchmark (name.toRawUTF8(), processBlockBenchmark, quality, model)
                ->UseManualTime()
                ->Unit (benchmark::kMicrosecond);
        }
    }
}
} // namespace

int main (int argc, char** argv)
{
    // The parameter state expects JUCE's message manager to exist.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    registerBenchmarks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
