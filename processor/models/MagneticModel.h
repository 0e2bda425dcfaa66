#pragma once

#include "processor/Definitions.h"
#include "processor/ModelKernels.h"

#include <array>

namespace Vardelle
{
/** MAGNETIC: a hysteresis loop after Jiles and Atherton, stepped once per sample, then a DC
    blocker, a low bump and a low-pass. Without the blocker the remanent magnetisation would
    stay on the output as an offset once the input stops, and would keep the bump filter
    ringing on its rounding. */
struct MagneticModel
{
    static constexpr auto id = Model::magnetic;

    // At full intensity the field is (1 + driveRange) times the input.
    static constexpr float driveRange = 3.0f;
    // The field may move by at most this much per sample.
    static constexpr float maxFieldStep = 0.3f;
    // How much the magnetisation adds to the field that the domains see.
    static constexpr float coupling = 0.01f;
    // The anhysteretic curve is L (effective field / shapeWidth).
    static constexpr float shapeWidth = 0.4f;
    // 1 / shapeWidth, written out: the slope of the curve is scaled by exactly this.
    static constexpr float inverseShapeWidth = 2.5f;
    // The loop's width: the pinning that resists a change of direction.
    static constexpr float pinning = 0.2f;
    // The share of the anhysteretic slope that follows the field reversibly.
    static constexpr float reversibility = 0.8f;
    // Below this the irreversible term's denominator is too close to zero to use.
    static constexpr float smallestDenominator = 0.01f;
    static constexpr float maxSlope = 5.0f;
    static constexpr float saturation = 1.0f;
    // A magnetisation smaller than this is flushed to zero.
    static constexpr float magnetisationFloor = 1.0e-8f;

    static constexpr float bumpFrequencyHz = 80.0f;
    static constexpr float bumpQ = 0.7f;
    static constexpr float bumpGainDb = 2.5f;

    static constexpr float lowPassFrequencyHz = 12000.0f;
    static constexpr float lowPassQ = 0.707f;

    static constexpr double dcCornerHz = 5.0;

    //==============================================================================
    // Below this |z| both closed forms lose their digits to cancellation in single precision;
    // their Taylor series are accurate to a few ulps there.
    static constexpr float langevinSeriesLimit = 0.5f;
    // exp (2z) stays finite in single precision for |2z| up to this.
    static constexpr float langevinExponentLimit = 30.0f;
    // Half the exponent's limit: the z at which 2z reaches it.
    static constexpr float langevinArgumentLimit = 15.0f;

    struct LangevinWithSlope
    {
        float value, slope;
    };

    /** The Langevin function coth (z) - 1/z and its derivative 1/z^2 + 1 - coth^2 (z).
        Both need coth of the same argument: clamping z to +-15 and doubling it gives
        exactly the doubled argument clamped to +-30, so one exponential serves both. */
    static LangevinWithSlope langevinWithSlope (float z) noexcept
    {
        using ModelKernels::clampTo;

        if (std::abs (z) < langevinSeriesLimit)
        {
            const auto z2 = z * z;
            return { z * (1.0f / 3.0f + z2 * (-1.0f / 45.0f + z2 * (2.0f / 945.0f + z2 * (-1.0f / 4725.0f)))),
                     1.0f / 3.0f + z2 * (-1.0f / 15.0f + z2 * (2.0f / 189.0f + z2 * (-1.0f / 675.0f + z2 * (2.0f / 10395.0f)))) };
        }

        const auto e = std::exp (clampTo (z + z, -langevinExponentLimit, langevinExponentLimit));
        const auto cothZ = (e + 1.0f) / (e - 1.0f);
        const auto r = clampTo (z, -langevinArgumentLimit, langevinArgumentLimit);
        return { cothZ - 1.0f / z, 1.0f / (r * r) + (1.0f - cothZ * cothZ) };
    }

    static float langevin (float z) noexcept { return langevinWithSlope (z).value; }

    /** One hysteresis step: returns the new magnetisation.
        m and previousH are the channel's magnetisation and last field. */
    static float magnetise (float x, float k, float& m, float& previousH) noexcept
    {
        using ModelKernels::clampTo;

        const auto h = (k * driveRange + 1.0f) * x;

        // A step of exactly 0 counts as rising.
        auto deltaH = h - previousH;
        float direction;

        if (deltaH < -maxFieldStep)
        {
            deltaH = -maxFieldStep;
            direction = -1.0f;
        }
        else
        {
            deltaH = std::min (deltaH, maxFieldStep);
            direction = deltaH >= 0.0f ? 1.0f : -1.0f;
        }

        const auto xe = (m * coupling + h) / shapeWidth;
        const auto anhysteretic = langevinWithSlope (xe);

        const auto difference = anhysteretic.value - m;
        const auto denominator = direction * pinning - difference * coupling;

        auto dMdH = (anhysteretic.slope * inverseShapeWidth) * reversibility;

        if (std::abs (denominator) > smallestDenominator)
            dMdH = difference / denominator + dMdH;

        auto newM = clampTo (dMdH, -maxSlope, maxSlope) * deltaH + m;
        newM = clampTo (newM, -saturation, saturation);

        if (! std::isfinite (newM))
            newM = 0.0f;

        if (std::abs (newM) < magnetisationFloor)
            newM = 0.0f;

        m = newM;
        previousH = h;
        return newM;
    }

    //==============================================================================
    /** The processor's per-channel state of this model, and the DC blocker's coefficient
        for each QUALITY, since the model runs at 1, 2 or 4 times the host rate. */
    struct State
    {
        std::vector<float>& magnetisation;
        std::vector<float>& previousDrive;
        std::vector<float>& dcInput;
        std::vector<float>& dcOutput;
        std::array<float, numQualities>& dcCoefficients;
        ModelKernels::Filters& bump;
        ModelKernels::Filters& lowPass;
    };

    /** One channel's state that lives from block to block. */
    struct Channel
    {
        float& magnetisation;
        float& previousDrive;
        float& dcInput;
        float& dcOutput;
        ModelKernels::Filter& bump;
        ModelKernels::Filter& lowPass;
    };

    // Keeps the channel's magnetisation, field and DC blocker state in locals for the block.
    struct Lane
    {
        static constexpr bool hasTone = true;

        Lane (float kToUse, float dcCoefficientToUse, Channel channelToUse) noexcept
            : k (kToUse)
            , dcCoefficient (dcCoefficientToUse)
            , m (channelToUse.magnetisation)
            , previousH (channelToUse.previousDrive)
            , dcInput (channelToUse.dcInput)
            , dcOutput (channelToUse.dcOutput)
            , stored (channelToUse)
        {
        }

        float shape (float x) noexcept { return magnetise (x, k, m, previousH); }

        float tone (float v, float x) noexcept
        {
            // The remanent magnetisation is DC: it is taken out before the filters ever see it.
            const auto withoutDc = ModelKernels::blockDc (v, dcCoefficient, dcInput, dcOutput);
            return ModelKernels::mixWet (stored.lowPass.processSample (stored.bump.processSample (withoutDc)), k, x);
        }

        float operator() (float x) noexcept { return tone (shape (x), x); }

        void finish() noexcept
        {
            stored.magnetisation = m;
            stored.previousDrive = previousH;
            stored.dcInput = dcInput;
            stored.dcOutput = dcOutput;
        }

        float k, dcCoefficient, m, previousH, dcInput, dcOutput;
        Channel stored;
    };

    static Lane makeLane (const State& state, std::size_t c, float k, int quality) noexcept
    {
        const auto q = juce::jlimit (0, (int) state.dcCoefficients.size() - 1, quality);

        return { k,
                 state.dcCoefficients[(std::size_t) q],
                 { state.magnetisation[c], state.previousDrive[c], state.dcInput[c], state.dcOutput[c], state.bump[c], state.lowPass[c] } };
    }

    //==============================================================================
    static void prepare (const State& state, std::size_t numChannels, double sampleRate)
    {
        using namespace ModelKernels;

        state.bump.resize (numChannels);
        state.lowPass.resize (numChannels);
        state.magnetisation.resize (numChannels, 0.0f);
        state.previousDrive.resize (numChannels, 0.0f);
        state.dcInput.assign (numChannels, 0.0f);
        state.dcOutput.assign (numChannels, 0.0f);

        for (std::size_t quality = 0; quality < state.dcCoefficients.size(); ++quality)
        {
            const auto modelRate = sampleRate * (double) oversamplingFactors[quality];
            state.dcCoefficients[quality] = (float) std::exp (-juce::MathConstants<double>::twoPi * dcCornerHz / modelRate);
        }

        const auto bump = Coefficients::makePeakFilter (sampleRate,
                                                        toneFrequency (bumpFrequencyHz, sampleRate),
                                                        bumpQ,
                                                        juce::Decibels::decibelsToGain (bumpGainDb));
        const auto lowPass = Coefficients::makeLowPass (sampleRate, toneFrequency (lowPassFrequencyHz, sampleRate), lowPassQ);
        setCoefficientsAndReset (state.bump, *bump);
        setCoefficientsAndReset (state.lowPass, *lowPass);
    }

    static void reset (const State& state)
    {
        std::fill (state.magnetisation.begin(), state.magnetisation.end(), 0.0f);
        std::fill (state.previousDrive.begin(), state.previousDrive.end(), 0.0f);
        ModelKernels::resetAll (state.bump);
        ModelKernels::resetAll (state.lowPass);
        std::fill (state.dcInput.begin(), state.dcInput.end(), 0.0f);
        std::fill (state.dcOutput.begin(), state.dcOutput.end(), 0.0f);
    }
};
} // namespace Vardelle
