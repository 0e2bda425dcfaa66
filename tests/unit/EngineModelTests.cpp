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
    void SetUp() override { processor.prepareToPlay (48000.0, 512); }

    // Pass-through tone filters, so that a model's output at INTENSITY 100 is its shaper alone.
    void flattenToneFilters()
    {
        for (auto* filters : access.allFilterSets())
        {
            for (auto& filter : *filters)
            {
                *filter.coefficients = juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
                filter.reset();
            }
        }
    }

    VardelleAudioProcessor processor;
    VardelleProcessorTestAccess access { processor };
};
} // namespace

//==============================================================================
TEST_F (EngineModelTest, TubeShaperIsAsymmetric)
{
    flattenToneFilters();

    struct Case
    {
        float drive, expected, tolerance;
    };

    // At INTENSITY 100 the drive is 5.5 x.
    for (const auto& c : { Case { 1.0f, 0.63f, 1.0e-6f },
                           Case { -1.0f, -0.7678f, 1.0e-4f },
                           Case { 1.0e6f, 1.32f, 1.0e-4f },
                           Case { -1.0e6f, -0.8533f, 1.0e-4f } })
    {
        EXPECT_NEAR (access.processModelSample (c.drive / 5.5f, tube, 100.0f, 0), c.expected, c.tolerance) << "d = " << c.drive;
    }
}

TEST_F (EngineModelTest, TransformerShaperStaysWithinItsLimits)
{
    flattenToneFilters();

    for (const auto x : { 1.0e-30f, 0.01f, 0.5f, 1.0f, 10.0f, 1.0e6f, 1.0e30f })
    {
        for (const auto sign : { 1.0f, -1.0f })
        {
            const auto v = access.processModelSample (sign * x, transformer, 100.0f, 0);
            EXPECT_LE (std::abs (v), 0.8f) << sign * x;
            EXPECT_EQ (std::signbit (v), std::signbit (sign)) << sign * x;
        }
    }

    // Slope 1 + 7.5 k at zero.
    EXPECT_NEAR (access.processModelSample (1.0e-4f, transformer, 100.0f, 0), 8.5e-4f, 1.0e-8f);
}

TEST_F (EngineModelTest, DiodeValues)
{
    struct Case
    {
        float intensity, x, expected, tolerance;
    };

    for (const auto& c : { Case { 100.0f, 0.5f, 1.2813f, 1.0e-4f },
                           Case { 100.0f, 1.0f, 1.9048f, 1.0e-4f },
                           Case { 100.0f, -0.5f, -1.2813f, 1.0e-4f },
                           Case { 50.0f, 0.5f, 0.70694f, 1.0e-5f },
                           Case { 100.0f, 0.0f, 0.0f, 0.0f },
                           Case { 50.0f, 0.0f, 0.0f, 0.0f } })
    {
        EXPECT_NEAR (access.processModelSample (c.x, diode, c.intensity, 0), c.expected, c.tolerance)
            << "INTENSITY " << c.intensity << ", x = " << c.x;
    }

    // Unbounded: for large drive the output grows like 0.1 |d|^0.9, with the sign of d.
    for (const auto d : { 7.0e4f, 7.0e6f })
    {
        const auto expected = 0.1f * std::pow (d, 0.9f);
        EXPECT_NEAR (access.processModelSample (d / 7.0f, diode, 100.0f, 0) / expected, 1.0f, 0.02f) << d;
        EXPECT_NEAR (access.processModelSample (-d / 7.0f, diode, 100.0f, 0) / expected, -1.0f, 0.02f) << d;
    }
}

//==============================================================================
TEST_F (EngineModelTest, MagneticFirstStepFromRest)
{
    struct Case
    {
        float x, magnetisation, tolerance, drive;
    };

    for (const auto& c : { Case { 0.0f, 0.0f, 0.0f, 0.0f },
                           Case { 0.01f, 0.01926f, 5.0e-5f, 0.025f },
                           Case { 0.5f, 1.0f, 0.0f, 1.25f } }) // 1.119 before the clamp
    {
        processor.releaseResources();
        const auto y = access.processModelSample (c.x, magnetic, 50.0f, 0);

        EXPECT_NEAR (access.magnetisation()[0], c.magnetisation, c.tolerance) << c.x;
        EXPECT_FLOAT_EQ (access.previousDrive()[0], c.drive) << c.x;
        EXPECT_EQ (access.magnetisation()[1], 0.0f) << "channel 1 is untouched";

        if (std::abs (c.x) <= 0.0f)
        {
            EXPECT_EQ (y, 0.0f);
        }
    }

    // From M = 1 with the field falling by 1.25: the step is limited to -0.3 and the slope to 5.
    access.processModelSample (0.0f, magnetic, 50.0f, 0);
    EXPECT_FLOAT_EQ (access.magnetisation()[0], -0.5f);
    EXPECT_EQ (access.previousDrive()[0], 0.0f);
}

TEST_F (EngineModelTest, MagnetisationStaysWithinLimitsAndRecoversFromNaN)
{
    for (int i = 0; i < 200; ++i)
    {
        const auto y = access.processModelSample ((i % 2 == 0 ? 1.0f : -1.0f) * 1.0e30f, magnetic, 100.0f, 0);
        ASSERT_LE (std::abs (access.magnetisation()[0]), 1.0f);
        ASSERT_TRUE (std::isfinite (access.magnetisation()[0]));
        ASSERT_FALSE (std::isnan (y));
    }

    processor.releaseResources();

    for (int i = 0; i < 50; ++i)
        access.processModelSample (0.3f * std::sin ((float) i * 0.2f), magnetic, 80.0f, 0);

    ASSERT_NE (access.magnetisation()[0], 0.0f);

    // The NaN sample and the one after both leave M at 0; then the model runs normally.
    access.processModelSample (std::numeric_limits<float>::quiet_NaN(), magnetic, 80.0f, 0);
    EXPECT_EQ (access.magnetisation()[0], 0.0f);
    EXPECT_TRUE (std::isnan (access.previousDrive()[0]));

    access.processModelSample (0.2f, magnetic, 80.0f, 0);
    EXPECT_EQ (access.magnetisation()[0], 0.0f);
    EXPECT_TRUE (std::isfinite (access.previousDrive()[0]));

    access.processModelSample (0.25f, magnetic, 80.0f, 0);
    EXPECT_NE (access.magnetisation()[0], 0.0f);
    EXPECT_TRUE (std::isfinite (access.magnetisation()[0]));
}

TEST_F (EngineModelTest, LangevinSeriesAndClosedFormMeetAtTheirLimit)
{
    // Just below the limit: the series.
    const auto below = std::nextafter (1.0e-6f, 0.0f);
    EXPECT_EQ (access.langevin (below), below / 3.0f - below * below * below / 45.0f);
    EXPECT_EQ (access.langevin (-below), -below / 3.0f - (-below) * (-below) * (-below) / 45.0f);
    EXPECT_EQ (access.langevin (0.0f), 0.0f);

    // At the limit itself: the closed form, with its rounding.
    const auto z = 1.0e-6f;
    const auto e = std::exp (z + z);
    EXPECT_EQ (access.langevin (z), (e + 1.0f) / (e - 1.0f) - 1.0f / z);

    EXPECT_NEAR (access.langevin (3.125f), 0.6839f, 1.0e-4f);

    // The exponent is limited to +-30; 1/z still uses z itself.
    EXPECT_FLOAT_EQ (access.langevin (20.0f), 0.95f);
    EXPECT_FLOAT_EQ (access.langevin (-20.0f), -0.95f);
    EXPECT_TRUE (std::isfinite (access.langevin (1.0e30f)));
}

//==============================================================================
TEST_F (EngineModelTest, IntensityBelowThresholdChangesNothing)
{
    for (int model = 0; model < 4; ++model)
    {
        VardelleAudioProcessor reference;
        VardelleProcessorTestAccess referenceAccess (reference);
        reference.prepareToPlay (48000.0, 512);

        for (const auto intensity : { 0.0f, 0.05f, 0.0999f })
            for (const auto x : { 0.7f, -0.3f, 1.0e-20f, 12.0f })
                ASSERT_EQ (access.processModelSample (x, model, intensity, 1), x) << modelName (model);

        EXPECT_EQ (access.magnetisation()[1], 0.0f);
        EXPECT_EQ (access.previousDrive()[1], 0.0f);

        // The filters stayed at rest: the next driven samples match an untouched processor.
        for (const auto x : { 0.5f, -0.2f, 0.1f })
            EXPECT_EQ (access.processModelSample (x, model, 0.1f, 1), referenceAccess.processModelSample (x, model, 0.1f, 1)) << modelName (model);

        processor.releaseResources();
    }
}

TEST_F (EngineModelTest, ModelIndexOutsideTheListPassesThrough)
{
    for (const auto model : { -1, 4, 100 })
    {
        for (const auto x : { 0.5f, -0.9f, 3.0f })
            EXPECT_EQ (access.processModelSample (x, model, 100.0f, 0), x) << model;
    }

    EXPECT_EQ (access.magnetisation()[0], 0.0f);
    EXPECT_EQ (access.previousDrive()[0], 0.0f);
}

TEST_F (EngineModelTest, LowQualityAtIntensityZeroIsBitExact)
{
    const auto input = makeSignal (2, 4096);

    for (int model = 0; model < 4; ++model)
    {
        configure (processor, model, low, 0.0f);
        EXPECT_TRUE (bitIdentical (render (processor, input, 512), input)) << modelName (model);
        EXPECT_EQ (processor.outputLevelDb.load(), processor.inputLevelDb.load());

        // 0.1 itself runs the model, almost all dry.
        configure (processor, model, low, 0.1f);
        const auto driven = render (processor, input, 512);
        EXPECT_FALSE (bitIdentical (driven, input)) << modelName (model);
        EXPECT_NEAR (driven.getSample (0, 1000), input.getSample (0, 1000), 0.01f) << modelName (model);
    }
}

TEST_F (EngineModelTest, ASilentChannelLeavesItsFiltersAtRest)
{
    auto input = makeSignal (2, 2048);
    input.clear (1, 0, input.getNumSamples());

    for (int model = 0; model < 4; ++model)
    {
        configure (processor, model, high, 100.0f);
        const auto output = render (processor, input, 256);
        EXPECT_EQ (output.getMagnitude (1, 0, output.getNumSamples()), 0.0f) << modelName (model);
        EXPECT_GT (output.getMagnitude (0, 0, output.getNumSamples()), 0.1f) << modelName (model);
    }

    EXPECT_EQ (access.magnetisation()[1], 0.0f);
}

TEST (EngineSmoothing, FollowerCoefficientFollowsTheSampleRate)
{
    struct Case
    {
        double rate;
        float expected;
    };

    for (const auto& c : { Case { 44100.0, 0.999773f }, Case { 48000.0, 0.999792f } })
    {
        VardelleAudioProcessor processor;
        VardelleProcessorTestAccess access (processor);
        processor.prepareToPlay (c.rate, 256);

        EXPECT_NEAR (access.rmsSmoothing(), c.expected, 1.0e-6f) << c.rate;
        EXPECT_EQ (access.rmsSmoothing(), std::exp (-1.0f / ((float) c.rate * 0.1f))) << c.rate;
    }
}

//==============================================================================
TEST_F (EngineModelTest, PerSampleEntryMatchesTheBlockWalkers)
{
    const auto input = makeSignal (2, 2048);

    for (int model = 0; model < 4; ++model)
    {
        SCOPED_TRACE (modelName (model));

        VardelleAudioProcessor blockwise;
        configure (blockwise, model, low, 73.0f);
        blockwise.prepareToPlay (48000.0, 512);
        const auto expected = render (blockwise, input, 512);

        configure (processor, model, low, 73.0f);
        processor.prepareToPlay (48000.0, 512);
        processor.releaseResources();
        auto output = input;

        for (int i = 0; i < output.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                output.setSample (ch, i, access.processModelSample (input.getSample (ch, i), model, 73.0f, ch));

        EXPECT_TRUE (bitIdentical (output, expected));
    }
}

TEST (EngineMagnetic, ReturnsToSilenceAfterTheInputStops)
{
    constexpr double sampleRate = 48000.0;
    constexpr int burstLength = 9600;

    for (const auto burstPeak : { 0.05f, 0.9f }) // -26 dBFS and near full scale
    {
        auto input = makeSignal (2, burstLength + 3 * (int) sampleRate, sampleRate, 3);
        input.applyGain (burstPeak / input.getMagnitude (0, burstLength));
        input.clear (0, burstLength, input.getNumSamples() - burstLength);
        input.clear (1, burstLength, input.getNumSamples() - burstLength);

        for (const auto intensity : { 100.0f, 50.0f })
        {
            for (const auto autoGain : { false, true })
            {
                for (int quality = 0; quality < 3; ++quality)
                {
                    SCOPED_TRACE (juce::String (qualityName (quality)) + " at " + juce::String (intensity) + ", burst " + juce::String (burstPeak)
                                  + (autoGain ? ", auto gain" : ""));

                    VardelleAudioProcessor processor;
                    VardelleProcessorTestAccess access (processor);
                    configure (processor, magnetic, quality, intensity, autoGain);
                    processor.prepareToPlay (sampleRate, 512);
                    const auto output = render (processor, input, 512);

                    ASSERT_NE (access.magnetisation()[0], 0.0f) << "the burst leaves a remanent magnetisation";

                    const auto silentFrom = burstLength + (int) sampleRate;

                    for (int ch = 0; ch < 2; ++ch)
                        EXPECT_LT (output.getMagnitude (ch, silentFrom, output.getNumSamples() - silentFrom), 1.0e-6f);
                }
            }
        }
    }
}
