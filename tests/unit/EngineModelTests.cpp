/*
 * Unit tests that drive the saturation models one sample at a time through the test-access
 * wrapper, or in blocks through render, and check the magnetic model's state, the pass-through
 * cases, bit exactness at low settings and how clean the spectrum is. Most tests share one
 * processor that the fixture prepares at 48 kHz with 512-sample blocks; others build their own so
 * their rate, quality or history can differ. The access object reads per-channel magnetisation and
 * previous-drive values, so a test can see what the model kept after each call. Two local helpers,
 * a single-bin Fourier amplitude and a settled magnetic sine renderer, back the spectral tests at
 * the end.
 */
#include "ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace EngineTest;

namespace
{
class EngineModelTest : public ::testing::Test
{
protected:
    // Every fixture test starts from a prepared processor, so the per-channel state exists before
    // processModelSample reads or writes it.
    void SetUp() override { processor.prepareToPlay (48000.0, 512); }

    VardelleAudioProcessor processor;
    // Declared after processor, so processor is constructed first and access can be bound to it.
    VardelleProcessorTestAccess access { processor };
};
} // namespace

//==============================================================================
TEST_F (EngineModelTest, MagnetisationStaysWithinLimitsAndRecoversFromNaN)
{
    for (int i = 0; i < 200; ++i)
    {
        // Alternating ±1e30 at intensity 100 on channel 0 drives the loop far past any normal
        // level and flips it 200 times.
        const auto y = access.processModelSample ((i % 2 == 0 ? 1.0f : -1.0f) * 1.0e30f, toIndex (Model::magnetic), 100.0f, 0);
        // After every sample, magnetisation must stay within [-1, 1] and finite, and the output
        // must not be NaN.
        ASSERT_LE (std::abs (access.magnetisation()[0]), 1.0f);
        ASSERT_TRUE (std::isfinite (access.magnetisation()[0]));
        ASSERT_FALSE (std::isnan (y));
    }

    // Release zeroes the model state, so the nonzero check below proves that the sine itself built
    // the magnetisation.
    processor.releaseResources();

    for (int i = 0; i < 50; ++i)
        access.processModelSample (0.3f * std::sin ((float) i * 0.2f), toIndex (Model::magnetic), 80.0f, 0);

    ASSERT_NE (access.magnetisation()[0], 0.0f);

    // The NaN sample and the one after both leave M at 0; then the model runs normally.
    access.processModelSample (std::numeric_limits<float>::quiet_NaN(), toIndex (Model::magnetic), 80.0f, 0);
    EXPECT_EQ (access.magnetisation()[0], 0.0f);
    // The NaN input is still stored as the previous drive, which is why the next sample cannot
    // build magnetisation from it yet.
    EXPECT_TRUE (std::isnan (access.previousDrive()[0]));

    access.processModelSample (0.2f, toIndex (Model::magnetic), 80.0f, 0);
    // One finite sample after the NaN replaces the stored drive but still leaves M at 0.
    EXPECT_EQ (access.magnetisation()[0], 0.0f);
    EXPECT_TRUE (std::isfinite (access.previousDrive()[0]));

    access.processModelSample (0.25f, toIndex (Model::magnetic), 80.0f, 0);
    EXPECT_NE (access.magnetisation()[0], 0.0f);
    EXPECT_TRUE (std::isfinite (access.magnetisation()[0]));
}

//==============================================================================
TEST_F (EngineModelTest, IntensityBelowThresholdChangesNothing)
{
    for (const auto model : allModels)
    {
        // A fresh reference for each model gives filters at rest to compare against.
        VardelleAudioProcessor reference;
        VardelleProcessorTestAccess referenceAccess (reference);
        reference.prepareToPlay (48000.0, 512);

        // On channel 1, intensities below 0.1 must return every input unchanged, including a tiny
        // 1e-20 and an oversized 12.
        for (const auto intensity : { 0.0f, 0.05f, 0.0999f })
            for (const auto x : { 0.7f, -0.3f, 1.0e-20f, 12.0f })
                ASSERT_EQ (access.processModelSample (x, toIndex (model), intensity, 1), x) << getName (model);

        // Channel 1 state stays zero because no model step ran.
        EXPECT_EQ (access.magnetisation()[1], 0.0f);
        EXPECT_EQ (access.previousDrive()[1], 0.0f);

        // The filters stayed at rest: the next driven samples match an untouched processor.
        for (const auto x : { 0.5f, -0.2f, 0.1f })
            EXPECT_EQ (access.processModelSample (x, toIndex (model), 0.1f, 1), referenceAccess.processModelSample (x, toIndex (model), 0.1f, 1)) << getName (model);

        // Clears the fixture processor's state so that the next model's comparison starts level
        // with a fresh reference.
        processor.releaseResources();
    }
}

TEST_F (EngineModelTest, ModelIndexOutsideTheListPassesThrough)
{
    // Index -1, one past the last model and 100 all fall outside the model list and must return
    // the input unchanged, even at full intensity.
    for (const auto model : { -1, numModels, 100 })
    {
        for (const auto x : { 0.5f, -0.9f, 3.0f })
            EXPECT_EQ (access.processModelSample (x, model, 100.0f, 0), x) << model;
    }

    // The out-of-range calls stored nothing for channel 0.
    EXPECT_EQ (access.magnetisation()[0], 0.0f);
    EXPECT_EQ (access.previousDrive()[0], 0.0f);
}

TEST_F (EngineModelTest, LowQualityAtIntensityZeroIsBitExact)
{
    const auto input = makeSignal (2, 4096);

    for (const auto model : allModels)
    {
        configure (processor, model, Quality::low, 0.0f);
        // At LOW quality and intensity 0, the whole render in 512-sample blocks must equal the
        // input bit for bit, and the two meters must agree.
        EXPECT_TRUE (bitIdentical (render (processor, input, 512), input)) << getName (model);
        EXPECT_EQ (processor.outputLevelDb.load(), processor.inputLevelDb.load());

        // 0.1 itself runs the model, almost all dry.
        configure (processor, model, Quality::low, 0.1f);
        // Intensity 0.1 is the first value that runs the model: the output must differ from the
        // input yet stay within 0.01 of it at sample 1000.
        const auto driven = render (processor, input, 512);
        EXPECT_FALSE (bitIdentical (driven, input)) << getName (model);
        EXPECT_NEAR (driven.getSample (0, 1000), input.getSample (0, 1000), 0.01f) << getName (model);
    }
}

TEST_F (EngineModelTest, ASilentChannelLeavesItsFiltersAtRest)
{
    auto input = makeSignal (2, 2048);
    // The right channel is silent for the whole buffer.
    input.clear (1, 0, input.getNumSamples());

    for (const auto model : allModels)
    {
        configure (processor, model, Quality::high, 100.0f);
        const auto output = render (processor, input, 256);
        // At HIGH quality and full intensity, the silent channel must come out exactly zero for
        // every model, while the left still peaks above 0.1.
        EXPECT_EQ (output.getMagnitude (1, 0, output.getNumSamples()), 0.0f) << getName (model);
        EXPECT_GT (output.getMagnitude (0, 0, output.getNumSamples()), 0.1f) << getName (model);
    }

    // The silent channel picked up no magnetisation across all the models.
    EXPECT_EQ (access.magnetisation()[1], 0.0f);
}

TEST (EngineSmoothing, FollowerCoefficientFollowsTheSampleRate)
{
    struct Case
    {
        double rate;
        float expected;
    };

    // The expected values follow the formula below: 44100 × 0.1 = 4410 and exp(-1/4410) ≈
    // 0.999773; 48000 × 0.1 = 4800 gives ≈ 0.999792.
    for (const auto& c : { Case { 44100.0, 0.999773f }, Case { 48000.0, 0.999792f } })
    {
        VardelleAudioProcessor processor;
        VardelleProcessorTestAccess access (processor);
        processor.prepareToPlay (c.rate, 256);

        EXPECT_NEAR (access.rmsSmoothing(), c.expected, 1.0e-6f) << c.rate;
        // The check is exact equality, so the processor must compute the coefficient with this
        // same float expression, a 0.1 s time constant.
        EXPECT_EQ (access.rmsSmoothing(), std::exp (-1.0f / ((float) c.rate * 0.1f))) << c.rate;
    }
}

//==============================================================================
TEST_F (EngineModelTest, PerSampleEntryMatchesTheBlockWalkers)
{
    const auto input = makeSignal (2, 2048);

    for (const auto model : allModels)
    {
        SCOPED_TRACE (getName (model));

        VardelleAudioProcessor blockwise;
        // Configured before prepareToPlay so that the block render starts from the chosen model,
        // quality and intensity.
        configure (blockwise, model, Quality::low, 73.0f);
        blockwise.prepareToPlay (48000.0, 512);
        const auto expected = render (blockwise, input, 512);

        configure (processor, model, Quality::low, 73.0f);
        processor.prepareToPlay (48000.0, 512);
        // Release zeroes whatever state the fixture processor held, so the per-sample walk starts
        // where the freshly prepared blockwise processor did.
        processor.releaseResources();
        auto output = input;

        // Samples are walked in time order, both channels at each step; at LOW quality the result
        // must match the block render exactly.
        for (int i = 0; i < output.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                output.setSample (ch, i, access.processModelSample (input.getSample (ch, i), toIndex (model), 73.0f, ch));

        EXPECT_TRUE (bitIdentical (output, expected));
    }
}

TEST (EngineMagnetic, ReturnsToSilenceAfterTheInputStops)
{
    // The remanent magnetisation stays as DC once the input stops; nothing of it may reach
    // the output, whatever the rate and quality.
    for (const auto sampleRate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        // At 48 kHz the burst is 9600 samples, followed by 3 s of silence.
        const auto burstLength = (int) (0.2 * sampleRate);

        for (const auto burstPeak : { 0.05f, 0.9f }) // -26 dBFS and near full scale
        {
            auto input = makeSignal (2, burstLength + 3 * (int) sampleRate, sampleRate, 3);
            // Scales both channels so that channel 0's peak over the burst equals burstPeak; the
            // clears below then silence everything after the burst.
            input.applyGain (burstPeak / input.getMagnitude (0, burstLength));
            input.clear (0, burstLength, input.getNumSamples() - burstLength);
            input.clear (1, burstLength, input.getNumSamples() - burstLength);

            for (const auto intensity : { 100.0f, 50.0f })
            {
                for (const auto autoGain : { false, true })
                {
                    for (const auto quality : allQualities)
                    {
                        SCOPED_TRACE (juce::String (sampleRate) + " Hz, " + getName (quality) + " at " + juce::String (intensity) + ", burst "
                                      + juce::String (burstPeak) + (autoGain ? ", auto gain" : ""));

                        VardelleAudioProcessor processor;
                        VardelleProcessorTestAccess access (processor);
                        configure (processor, Model::magnetic, quality, intensity, autoGain);
                        processor.prepareToPlay (sampleRate, 512);
                        const auto output = render (processor, input, 512);

                        // Guards the premise: without leftover magnetisation there would be no DC
                        // to keep out of the output.
                        ASSERT_NE (access.magnetisation()[0], 0.0f) << "the burst leaves a remanent magnetisation";

                        // One second after the burst ends, e.g. 9600 + 48000 = 57600 at 48 kHz;
                        // from there on, each channel must stay under 1e-9.
                        const auto silentFrom = burstLength + (int) sampleRate;

                        for (int ch = 0; ch < 2; ++ch)
                            EXPECT_LT (output.getMagnitude (ch, silentFrom, output.getNumSamples() - silentFrom), 1.0e-9f);
                    }
                }
            }
        }
    }
}

//==============================================================================
namespace
{
/** The amplitude of the component at `frequency` in a stretch holding whole periods of it. */
double amplitudeAt (const float* samples, int numSamples, double frequency, double sampleRate)
{
    // Correlates the samples with a cosine and a sine at the frequency, a single-bin discrete
    // Fourier transform.
    double re = 0.0, im = 0.0;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto phase = juce::MathConstants<double>::twoPi * frequency * i / sampleRate;
        re += samples[i] * std::cos (phase);
        im += samples[i] * std::sin (phase);
    }

    // Over whole periods, a sine of amplitude A gives a correlation magnitude of A × n / 2, so
    // doubling it and dividing by n returns A.
    return 2.0 * std::sqrt (re * re + im * im) / numSamples;
}

double toDb (double ratio) { return 20.0 * std::log10 (ratio); }

/** A sine through MAGNETIC, left channel: 1 s to settle, then `analysedSeconds` to analyse. */
juce::AudioBuffer<float> settledMagneticSine (double frequency, float peakDb, Quality quality, float intensity, double analysedSeconds)
{
    constexpr double sampleRate = 48000.0;
    // The first 48000 samples are rendered but discarded so that the loop has settled.
    const auto settle = (int) sampleRate;
    const auto length = settle + (int) (analysedSeconds * sampleRate);
    const auto peak = juce::Decibels::decibelsToGain (peakDb);

    juce::AudioBuffer<float> input (2, length);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            input.setSample (ch, i, peak * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate));

    VardelleAudioProcessor processor;
    configure (processor, Model::magnetic, quality, intensity);
    processor.prepareToPlay (sampleRate, 512);
    const auto output = render (processor, input, 512);

    juce::AudioBuffer<float> analysed (1, length - settle);
    // Copies only the samples after the settling second into a one-channel buffer.
    analysed.copyFrom (0, 0, output, 0, settle, length - settle);
    return analysed;
}
} // namespace

TEST (EngineMagnetic, QuietTonesComeOutClean)
{
    // Every zero crossing passes the curve's smallest arguments; there it must stay a smooth
    // curve and add nothing but the tone's own harmonics.
    struct Case
    {
        float peakDb;
        Quality quality;
        float intensity;
    };

    for (const auto& c : { Case { -60.0f, Quality::mid, 50.0f }, Case { -80.0f, Quality::mid, 50.0f }, Case { -60.0f, Quality::low, 100.0f } })
    {
        SCOPED_TRACE (juce::String (c.peakDb) + " dBFS, " + getName (c.quality) + " at " + juce::String (c.intensity));

        // At 1000 Hz, 0.5 s is 24000 samples, or 500 whole periods, as amplitudeAt requires.
        const auto output = settledMagneticSine (1000.0, c.peakDb, c.quality, c.intensity, 0.5);
        const auto* samples = output.getReadPointer (0);
        const auto n = output.getNumSamples();

        double total = 0.0;

        for (int i = 0; i < n; ++i)
            total += (double) samples[i] * samples[i] / n;

        // A sine of amplitude A has power A²/2; total minus tone is everything else, which must
        // stay 40 dB, a power ratio of 10⁴, below the tone.
        const auto tone = 0.5 * std::pow (amplitudeAt (samples, n, 1000.0, 48000.0), 2.0);
        EXPECT_GT (10.0 * std::log10 (tone / (total - tone)), 40.0) << "the rest must stay 40 dB under the tone";
    }
}

TEST (EngineMagnetic, SymmetricSineGetsNoEvenHarmonics)
{
    // A loop symmetric about the origin, driven symmetrically, makes odd harmonics only.
    for (const auto& [peakDb, quality] : { std::pair { -12.0f, Quality::low }, std::pair { -3.0f, Quality::low }, std::pair { -12.0f, Quality::mid } })
    {
        SCOPED_TRACE (juce::String (peakDb) + " dBFS, " + getName (quality));

        // At 100 Hz, the 1 s analysed stretch holds 100 whole periods.
        const auto output = settledMagneticSine (100.0, peakDb, quality, 70.0f, 1.0);
        const auto* samples = output.getReadPointer (0);
        const auto n = output.getNumSamples();
        const auto fundamental = amplitudeAt (samples, n, 100.0, 48000.0);

        for (const auto harmonic : { 2, 4, 6 })
            EXPECT_LT (toDb (amplitudeAt (samples, n, 100.0 * harmonic, 48000.0) / fundamental), -80.0) << "H" << harmonic;
    }
}
