#pragma once

/** The sample rates the host runs the plug-in at: those real hosts run at. The engine is not made
    for rates far outside them: at a few hertz its tone filters never settle, and at a few
    megahertz some models at HIGH produce infinities.
*/
namespace SampleRates
{
constexpr int minimum = 8000;
constexpr int maximum = 768000;
} // namespace SampleRates
