#pragma once

#include <array>
#include <cstddef>

// The names the host, the saved state and the page know the plug-in's controls by, and the
// choices behind MODEL and QUALITY. The order of each list is its choice index.
namespace Vardelle
{
namespace ParameterIds
{
    inline constexpr const char* intensity = "INTENSITY";
    inline constexpr const char* model = "MODEL";
    inline constexpr const char* quality = "QUALITY";
    inline constexpr const char* autoGain = "AUTOGAIN";
} // namespace ParameterIds

//==============================================================================
enum class Model
{
    magnetic,
    tube,
    transformer,
    diode
};

inline constexpr std::array<const char*, 4> modelNames { "MAGNETIC", "TUBE", "TRANSFORMER", "DIODE" };
inline constexpr int numModels = (int) modelNames.size();

enum class Quality
{
    low,
    mid,
    high
};

inline constexpr std::array<const char*, 3> qualityNames { "LOW", "MID", "HIGH" };
inline constexpr int numQualities = (int) qualityNames.size();

// How many times the host rate the models run at, per quality.
inline constexpr std::array<int, numQualities> oversamplingFactors { 1, 2, 4 };

//==============================================================================
constexpr int toIndex (Model model) noexcept { return (int) model; }
constexpr int toIndex (Quality quality) noexcept { return (int) quality; }

constexpr const char* getName (Model model) noexcept { return modelNames[(std::size_t) model]; }
constexpr const char* getName (Quality quality) noexcept { return qualityNames[(std::size_t) quality]; }

inline constexpr std::array<Model, numModels> allModels { Model::magnetic, Model::tube, Model::transformer, Model::diode };
inline constexpr std::array<Quality, numQualities> allQualities { Quality::low, Quality::mid, Quality::high };
} // namespace Vardelle
