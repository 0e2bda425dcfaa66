#include <benchmark/benchmark.h>

#include "processor/PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <array>
#include <cmath>
#include <ctime>

// processBlock at 48 kHz, stereo, 512-sample blocks. Every MODEL at every QUALITY runs at
// INTENSITY 70; each quality also has a reference run at INTENSITY 0, where the models stay
// idle (at MID and HIGH that leaves the oversampler's round trip alone).
//
// Counters: xRealTime is seconds of audio per second of CPU; vsReference is the time per
// block relative to the same quality's reference run, which is registered first.
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int referenceModel = -1;

const char* const modelNames[] { "MAGNETIC", "TUBE", "TRANSFORMER", "DIODE" };
const char* const qualityNames[] { "LOW", "MID", "HIGH" };

std::array<double, 3> referenceSecondsPerBlock {};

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

void processBlockBenchmark (benchmark::State& state, int quality, int model)
{
    VardelleAudioProcessor processor;
    setParameter (processor, "QUALITY", (float) quality);
    setParameter (processor, "MODEL", (float) std::max (0, model));
    setParameter (processor, "INTENSITY", model == referenceModel ? 0.0f : 70.0f);
    setParameter (processor, "AUTOGAIN", 0.0f);
    processor.prepareToPlay (sampleRate, blockSize);

    const auto input = makeInput();
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    // Fresh input for every block, so that each case sees the same signal throughout.
    const auto runBlock = [&]
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input, ch, 0, blockSize);

        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    };

    for (int i = 0; i < 16; ++i)
        runBlock();

    const auto start = threadCpuSeconds();

    for (auto _ : state)
        runBlock();

    const auto secondsPerBlock = (threadCpuSeconds() - start) / (double) std::max<benchmark::IterationCount> (1, state.iterations());

    if (model == referenceModel)
        referenceSecondsPerBlock[(size_t) quality] = secondsPerBlock;

    state.counters["xRealTime"] = ((double) blockSize / sampleRate) / secondsPerBlock;

    if (referenceSecondsPerBlock[(size_t) quality] > 0.0)
        state.counters["vsReference"] = secondsPerBlock / referenceSecondsPerBlock[(size_t) quality];
}

void registerBenchmarks()
{
    for (int quality = 0; quality < 3; ++quality)
    {
        for (int model = referenceModel; model < 4; ++model)
        {
            const auto name = juce::String ("processBlock/") + qualityNames[quality] + "/"
                              + (model == referenceModel ? "reference" : modelNames[model]);

            benchmark::RegisterBenchmark (name.toRawUTF8(), processBlockBenchmark, quality, model)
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
