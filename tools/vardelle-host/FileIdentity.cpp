#include "FileIdentity.h"

#include "FileReplacement.h"

#include <filesystem>

namespace
{
namespace fs = std::filesystem;

/** A path to nothing yet: its folder without links or "..", and its name. */
fs::path folderAndName (const fs::path& path)
{
    std::error_code error;
    const auto folder = fs::weakly_canonical (path.parent_path(), error);
    return (error ? path.parent_path().lexically_normal() : folder) / path.filename();
}
} // namespace

bool endAtOneFile (const juce::File& first, const juce::File& second)
{
    const auto firstPath = FileReplacement::toPath (first);
    const auto secondPath = FileReplacement::toPath (second);

    std::error_code error;
    const auto firstExists = fs::exists (firstPath, error);
    const auto secondExists = fs::exists (secondPath, error);

    if (firstExists && secondExists)
        return fs::equivalent (firstPath, secondPath, error);

    // An existing file and a path to nothing yet can't be one file.
    if (firstExists || secondExists)
        return false;

    return folderAndName (firstPath) == folderAndName (secondPath);
}
