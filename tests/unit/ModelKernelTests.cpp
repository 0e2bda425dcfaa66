#include "processor/ModelTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace ModelKernels;
using namespace Vardelle;

namespace
{
float dcCoefficient (double cornerHz, double sampleRate)
{
    return (float) std::exp (-juce::MathConstants<double>::twoPi * cornerHz / sampleRate);
}

// INTENSITY 100: all wet, full drive.
constexpr float fullIntensity = 1.0f;

/** The Langevin function in double precision, from Lambert's continued fraction of coth:
    coth z - 1/z = z / (3 + z^2 / (5 + z^2 / (7 + ...))). Every term is positive, so nothing
    cancels at any z; 200 terms are far more than |z| up to 15 needs. */
double referenceLangevin (double z)
{
    const auto z2 = z * z;
    auto tail = 0.0;

    for (int n = 200; n >= 2; --n)
        tail = z2 / ((double) (2 * n + 1) + tail);

    return z / (3.0 + tail);
}

/** Its slope, 1/z^2 + 1 - coth^2 z, written with L so that it cancels only mildly: 1 - 2L/z - L^2. */
double referenceLangevinSlope (double z)
{
    if (z == 0.0)
        return 1.0 / 3.0;

    const auto l = referenceLangevin (z);
    return 1.0 - 2.0 * l / z - l * l;
}
} // namespace

//==============================================================================
TEST (ModelKernels, DcBlockerRemovesDcAndPassesTheAudioBand)
{
    for (const auto sampleRate : { 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (sampleRate);
        const auto r = dcCoefficient (MagneticModel::dcCornerHz, sampleRate);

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

//==============================================================================
TEST (ModelKernels, TubeShaperIsAsymmetric)
{
    struct Case
    {
        float drive, expected, tolerance;
    };

    // At full intensity the drive is 5.5 x.
    for (const auto& c : { Case { 1.0f, 0.63f, 1.0e-6f },
                           Case { -1.0f, -0.7678f, 1.0e-4f },
                           Case { 1.0e6f, 1.32f, 1.0e-4f },
                           Case { -1.0e6f, -0.8533f, 1.0e-4f } })
    {
        EXPECT_NEAR (TubeModel::shape (c.drive / 5.5f, fullIntensity), c.expected, c.tolerance) << "d = " << c.drive;
    }
}

TEST (ModelKernels, TransformerShaperStaysWithinItsLimits)
{
    for (const auto x : { 1.0e-30f, 0.01f, 0.5f, 1.0f, 10.0f, 1.0e6f, 1.0e30f })
    {
        for (const auto sign : { 1.0f, -1.0f })
        {
            const auto v = TransformerModel::shape (sign * x, fullIntensity);
            EXPECT_LE (std::abs (v), 0.8f) << sign * x;
            EXPECT_EQ (std::signbit (v), std::signbit (sign)) << sign * x;
        }
    }

    // Slope 1 + 7.5 k at zero.
    EXPECT_NEAR (TransformerModel::shape (1.0e-4f, fullIntensity), 8.5e-4f, 1.0e-8f);
}

TEST (ModelKernels, DiodeValues)
{
    struct Case
    {
        float k, x, expected, tolerance;
    };

    // The dry/wet mix included: at k = 0.5 half the input is dry.
    for (const auto& c : { Case { 1.0f, 0.5f, 1.2813f, 1.0e-4f },
                           Case { 1.0f, 1.0f, 1.9048f, 1.0e-4f },
                           Case { 1.0f, -0.5f, -1.2813f, 1.0e-4f },
                           Case { 0.5f, 0.5f, 0.70694f, 1.0e-5f },
                           Case { 1.0f, 0.0f, 0.0f, 0.0f },
                           Case { 0.5f, 0.0f, 0.0f, 0.0f } })
    {
        EXPECT_NEAR (DiodeModel::Lane { c.k }(c.x), c.expected, c.tolerance) << "k = " << c.k << ", x = " << c.x;
    }

    // Unbounded: for large drive the output grows like 0.1 |d|^0.9, with the sign of d.
    for (const auto d : { 7.0e4f, 7.0e6f })
    {
        const auto expected = 0.1f * std::pow (d, 0.9f);
        EXPECT_NEAR (DiodeModel::shape (d / 7.0f, fullIntensity) / expected, 1.0f, 0.02f) << d;
        EXPECT_NEAR (DiodeModel::shape (-d / 7.0f, fullIntensity) / expected, -1.0f, 0.02f) << d;
    }
}

//==============================================================================
TEST (ModelKernels, LangevinAndItsSlopeMatchDoublePrecision)
{
    // A dense sweep of |z| from 1e-12 to 15, both signs, and both sides of the switch from
    // the series to the closed forms at 0.5.
    std::vector<float> arguments { 0.5f, std::nextafter (0.5f, 0.0f), std::nextafter (0.5f, 1.0f), 8.0f, 15.0f };

    for (int i = 0; i <= 20000; ++i)
        arguments.push_back ((float) std::pow (10.0, -12.0 + (std::log10 (15.0) + 12.0) * i / 20000.0));

    float worstValue = 0.0f;

    for (const auto magnitude : arguments)
    {
        for (const auto z : { magnitude, -magnitude })
        {
            const auto [value, slope] = MagneticModel::langevinWithSlope (z);
            const auto valueError = (float) std::abs (((double) value - referenceLangevin (z)) / referenceLangevin (z));
            const auto slopeError = (float) std::abs (((double) slope - referenceLangevinSlope (z)) / referenceLangevinSlope (z));

            ASSERT_LE (valueError, 3.0e-5f) << "L (" << z << ") = " << value;
            ASSERT_LE (slopeError, 3.0e-5f) << "L' (" << z << ") = " << slope;
            ASSERT_EQ (MagneticModel::langevin (z), value) << z;

            worstValue = std::max (worstValue, valueError);
        }
    }

    // The value is good to 2e-6 everywhere, at worst just above 0.5, where coth z and 1/z
    // still cancel a little; only the slope's closed form loses more, near 8.
    EXPECT_LT (worstValue, 2.0e-6f);
}

TEST (ModelKernels, LangevinAtItsLimits)
{
    const auto langevin = MagneticModel::langevin;

    EXPECT_EQ (langevin (0.0f), 0.0f);
    EXPECT_NEAR (langevin (3.125f), 0.6839f, 1.0e-4f);

    // The exponent is limited to +-30; 1/z still uses z itself.
    EXPECT_FLOAT_EQ (langevin (20.0f), 0.95f);
    EXPECT_FLOAT_EQ (langevin (-20.0f), -0.95f);
    EXPECT_TRUE (std::isfinite (langevin (1.0e30f)));
}

TEST (ModelKernels, LangevinSlopeMatchesTheFunction)
{
    // Near zero the slope is its limit 1/3, below both series limits.
    for (const auto z : { 0.0f, 1.0e-7f, -5.0e-5f })
        EXPECT_EQ (MagneticModel::langevinWithSlope (z).slope, 1.0f / 3.0f) << z;

    // Elsewhere it is the derivative of the value: a central difference in double precision.
    for (const auto z : { 0.1f, 0.5f, -1.0f, 3.125f, 8.0f })
    {
        const auto l = [] (double v)
        { return 1.0 / std::tanh (v) - 1.0 / v; };
        const auto h = 1.0e-4;
        const auto expected = (l ((double) z + h) - l ((double) z - h)) / (2.0 * h);
        EXPECT_NEAR (MagneticModel::langevinWithSlope (z).slope, expected, 1.0e-3) << z;
    }

    // Far out coth is 1 and only 1/z^2 is left, with z limited to +-15.
    EXPECT_FLOAT_EQ (MagneticModel::langevinWithSlope (20.0f).slope, 1.0f / 225.0f);
    EXPECT_TRUE (std::isfinite (MagneticModel::langevinWithSlope (-1.0e30f).slope));
}

TEST (ModelKernels, MagneticFirstStepFromRest)
{
    struct Case
    {
        float x, magnetisation, tolerance, drive;
    };

    // At k = 0.5 the field is 2.5 x.
    for (const auto& c : { Case { 0.0f, 0.0f, 0.0f, 0.0f },
                           Case { 0.01f, 0.01926f, 5.0e-5f, 0.025f },
                           Case { 0.5f, 1.0f, 0.0f, 1.25f } }) // 1.119 before the clamp
    {
        float m = 0.0f, previousH = 0.0f;
        const auto returned = MagneticModel::magnetise (c.x, 0.5f, m, previousH);

        EXPECT_NEAR (m, c.magnetisation, c.tolerance) << c.x;
        EXPECT_EQ (returned, m) << c.x;
        EXPECT_FLOAT_EQ (previousH, c.drive) << c.x;
    }

    // From M = 1 with the field falling by 1.25: the step is limited to -0.3 and the slope to 5.
    float m = 1.0f, previousH = 1.25f;
    MagneticModel::magnetise (0.0f, 0.5f, m, previousH);
    EXPECT_FLOAT_EQ (m, -0.5f);
    EXPECT_EQ (previousH, 0.0f);
}
