#include "FileIdentity.h"

#include "SystemPaths.h"

#include <filesystem>

bool endAtOneFile (const juce::File& first, const juce::File& second)
{
    namespace fs = std::filesystem;

    const auto firstPath = SystemPaths::toPath (first);
    const auto secondPath = SystemPaths::toPath (second);

    std::error_code error;
    const auto firstExists = fs::exists (firstPath, error);
    const auto secondExists = fs::exists (secondPath, error);

    if (firstExists && secondExists)
        return fs::equivalent (firstPath, secondPath, error);

    // An existing file and a path to nothing yet can't be one file.
    if (firstExists || secondExists)
        return false;

    // One folder can have several resolved paths (a bind mount), but one device and inode.
    return firstPath.filename() == secondPath.filename()
           && (firstPath.parent_path() == secondPath.parent_path() || fs::equivalent (firstPath.parent_path(), secondPath.parent_path(), error));
}
