#include "processor/ModelKernels.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ModelKernels;

namespace
{
float dcCoefficient (double cornerHz, double sampleRate)
{
    return (float) std::exp (-juce::MathConstants<double>::twoPi * cornerHz / sampleRate);
}
} // namespace

//==============================================================================
TEST (ModelKernels, DcBlockerRemovesDcAndPassesTheAudioBand)
{
    for (const auto sampleRate : { 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (sampleRate);
        const auto r = dcCoefficient (5.0, sampleRate);

        // A constant input: the step passes, then decays to nothing within a second.
        float previousInput = 0.0f, previousOutput = 0.0f;
        auto y = blockDc (0.5f, r, previousInput, previousOutput);
        EXPECT_EQ (y, 0.5f);

        for (int i = 1; i < (int) sampleRate; ++i)
            y = blockDc (0.5f, r, previousInput, previousOutput);

        EXPECT_LT (std::abs (y), 1.0e-6f);

        // A 1 kHz sine keeps its level, once the start-up has died away.
        previousInput = previousOutput = 0.0f;
        float inputPeak = 0.0f, outputPeak = 0.0f;

        for (int i = 0; i < 2 * (int) sampleRate; ++i)
        {
            const auto x = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / sampleRate);
            const auto out = blockDc (x, r, previousInput, previousOutput);

            if (i >= (int) sampleRate)
            {
                inputPeak = std::max (inputPeak, std::abs (x));
                outputPeak = std::max (outputPeak, std::abs (out));
            }
        }

        EXPECT_NEAR (juce::Decibels::gainToDecibels (outputPeak / inputPeak), 0.0f, 0.01f);
    }
}
