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

    VardelleAudioProcessor processor;
    VardelleProcessorTestAccess access { processor };
};
} // namespace

//==============================================================================
TEST_F (EngineModelTest, MagnetisationStaysWithinLimitsAndRecoversFromNaN)
{
    for (int i = 0; i < 200; ++i)
    {
        const auto y = access.processModelSample ((i % 2 == 0 ? 1.0f : -1.0f) * 1.0e30f, toIndex (Model::magnetic), 100.0f, 0);
        ASSERT_LE (std::abs (access.magnetisation()[0]), 1.0f);
        ASSERT_TRUE (std::isfinite (access.magnetisation()[0]));
        ASSERT_FALSE (std::isnan (y));
    }

    processor.releaseResources();

    for (int i = 0; i < 50; ++i)
        access.processModelSample (0.3f * std::sin ((float) i * 0.2f), toIndex (Model::magnetic), 80.0f, 0);

    ASSERT_NE (access.magnetisation()[0], 0.0f);

    // The NaN sample and the one after both leave M at 0; then the model runs normally.
    access.processModelSample (std::numeric_limits<float>::quiet_NaN(), toIndex (Model::magnetic), 80.0f, 0);
    EXPECT_EQ (access.magnetisation()[0], 0.0f);
    EXPECT_TRUE (std::isnan (access.previousDrive()[0]));

    access.processModelSample (0.2f, toIndex (Model::magnetic), 80.0f, 0);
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
        VardelleAudioProcessor reference;
        VardelleProcessorTestAccess referenceAccess (reference);
        reference.prepareToPlay (48000.0, 512);

        for (const auto intensity : { 0.0f, 0.05f, 0.0999f })
            for (const auto x : { 0.7f, -0.3f, 1.0e-20f, 12.0f })
                ASSERT_EQ (access.processModelSample (x, toIndex (model), intensity, 1), x) << getName (model);

        EXPECT_EQ (access.magnetisation()[1], 0.0f);
        EXPECT_EQ (access.previousDrive()[1], 0.0f);

        // The filters stayed at rest: the next driven samples match an untouched processor.
        for (const auto x : { 0.5f, -0.2f, 0.1f })
            EXPECT_EQ (access.processModelSample (x, toIndex (model), 0.1f, 1), referenceAccess.processModelSample (x, toIndex (model), 0.1f, 1)) << getName (model);

        processor.releaseResources();
    }
}

TEST_F (EngineModelTest, ModelIndexOutsideTheListPassesThrough)
{
    for (const auto model : { -1, numModels, 100 })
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

    for (const auto model : allModels)
    {
        configure (processor, model, Quality::low, 0.0f);
        EXPECT_TRUE (bitIdentical (render (processor, input, 512), input)) << getName (model);
        EXPECT_EQ (processor.outputLevelDb.load(), processor.inputLevelDb.load());

        // 0.1 itself runs the model, almost all dry.
        configure (processor, model, Quality::low, 0.1f);
        const auto driven = render (processor, input, 512);
        EXPECT_FALSE (bitIdentical (driven, input)) << getName (model);
        EXPECT_NEAR (driven.getSample (0, 1000), input.getSample (0, 1000), 0.01f) << getName (model);
    }
}

TEST_F (EngineModelTest, ASilentChannelLeavesItsFiltersAtRest)
{
    auto input = makeSignal (2, 2048);
    input.clear (1, 0, input.getNumSamples());

    for (const auto model : allModels)
    {
        configure (processor, model, Quality::high, 100.0f);
        const auto output = render (processor, input, 256);
        EXPECT_EQ (output.getMagnitude (1, 0, output.getNumSamples()), 0.0f) << getName (model);
        EXPECT_GT (output.getMagnitude (0, 0, output.getNumSamples()), 0.1f) << getName (model);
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

    for (const auto model : allModels)
    {
        SCOPED_TRACE (getName (model));

        VardelleAudioProcessor blockwise;
        configure (blockwise, model, Quality::low, 73.0f);
        blockwise.prepareToPlay (48000.0, 512);
        const auto expected = render (blockwise, input, 512);

        configure (processor, model, Quality::low, 73.0f);
        processor.prepareToPlay (48000.0, 512);
        processor.releaseResources();
        auto output = input;

        for (int i = 0; i < output.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                output.setSample (ch, i, access.processModelSample (input.getSample (ch, i), toIndex (model), 73.0f, ch));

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
                for (const auto quality : allQualities)
                {
                    SCOPED_TRACE (juce::String (getName (quality)) + " at " + juce::String (intensity) + ", burst " + juce::String (burstPeak)
                                  + (autoGain ? ", auto gain" : ""));

                    VardelleAudioProcessor processor;
                    VardelleProcessorTestAccess access (processor);
                    configure (processor, Model::magnetic, quality, intensity, autoGain);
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
