#pragma once

#include "processor/Definitions.h"
#include "processor/ModelKernels.h"

namespace Vardelle
{
/** DIODE: a memoryless shaper with no tone filters. Unbounded on purpose: for large drive
    it keeps growing like |d|^0.9. */
struct DiodeModel
{
    static constexpr auto id = Model::diode;

    // At full intensity the drive is (1 + driveRange) times the input.
    static constexpr float driveRange = 6.0f;
    // e = d / (|d| + 1)^compression, which grows like |d|^(1 - compression).
    static constexpr float compression = 0.7f;
    // The output is cubicWeight e^3 + linearWeight e.
    static constexpr float cubicWeight = 0.1f;
    static constexpr float linearWeight = 0.9f;

    static float shape (float x, float k) noexcept
    {
        const auto d = (k * driveRange + 1.0f) * x;
        const auto e = d / std::pow (std::abs (d) + 1.0f, compression);
        return e * e * e * cubicWeight + e * linearWeight;
    }

    //==============================================================================
    /** No state from sample to sample. */
    struct State
    {
    };

    struct Lane
    {
        static constexpr bool hasTone = false;

        float k;

        float shape (float x) noexcept { return ModelKernels::mixWet (DiodeModel::shape (x, k), k, x); }
        float tone (float v, float) noexcept { return v; }
        float operator() (float x) noexcept { return shape (x); }
        void finish() noexcept {}
    };

    static Lane makeLane (const State&, std::size_t /*channel*/, float k, int /*quality*/) noexcept { return { k }; }

    static void prepare (const State&, std::size_t /*numChannels*/, double /*sampleRate*/) {}
    static void reset (const State&) {}
};
} // namespace Vardelle
