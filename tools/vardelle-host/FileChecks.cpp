#include "FileChecks.h"

#include "FileReplacement.h"

#include <filesystem>

namespace
{
namespace fs = std::filesystem;

juce::File toFile (const fs::path& path) { return juce::File (juce::String::fromUTF8 (path.u8string().c_str())); }

/** The file a path names from the working directory; nothing for the empty path, which would
    name the working directory itself.
*/
std::optional<juce::File> fileNamedBy (const juce::String& option, const juce::String& path, juce::String& error)
{
    if (path.isEmpty())
    {
        error = "option '--" + option + "' needs a file name, not ''";
        return {};
    }

    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

juce::String describe (fs::file_type type)
{
    switch (type)
    {
        case fs::file_type::not_found:
            return "a file that does not exist";
        case fs::file_type::directory:
            return "a directory";
        case fs::file_type::fifo:
            return "a FIFO";
        case fs::file_type::character:
        case fs::file_type::block:
            return "a device";
        case fs::file_type::socket:
            return "a socket";
        case fs::file_type::none:
            return "a path the host cannot look into";
        case fs::file_type::regular:
        case fs::file_type::symlink:
        case fs::file_type::unknown:
        default:
            return "something that is not a regular file";
    }
}

juce::String refusal (const juce::String& option, const juce::String& what, const juce::File& file)
{
    return "option '--" + option + "' names " + what + ": " + file.getFullPathName();
}

/** The path that a chain of symbolic links ends at, which need not exist yet; nothing for a
    chain that loops or can't be read.
*/
std::optional<fs::path> followLinks (fs::path path)
{
    // Linux gives up after 40 links in a row.
    for (int i = 0; i < 40; ++i)
    {
        std::error_code error;

        if (! fs::is_symlink (fs::symlink_status (path, error)))
            return path;

        const auto target = fs::read_symlink (path, error);

        if (error)
            return {};

        path = target.is_absolute() ? target : path.parent_path() / target;
    }

    return {};
}
} // namespace

std::optional<juce::File> findInputFile (const juce::String& option, const juce::String& path, juce::String& error)
{
    const auto file = fileNamedBy (option, path, error);

    if (! file)
        return {};

    std::error_code statusError;
    const auto type = fs::status (FileReplacement::toPath (*file), statusError).type();

    if (type == fs::file_type::regular)
        return file;

    error = refusal (option, describe (type), *file);
    return {};
}

std::optional<juce::File> findOutputFile (const juce::String& option, const juce::String& path, juce::String& error)
{
    const auto named = fileNamedBy (option, path, error);

    if (! named)
        return {};

    const auto target = followLinks (FileReplacement::toPath (*named));

    if (! target)
    {
        error = refusal (option, "a loop of symbolic links", *named);
        return {};
    }

    std::error_code statusError;
    const auto type = fs::status (*target, statusError).type();

    if (type != fs::file_type::regular && type != fs::file_type::not_found)
    {
        error = refusal (option, describe (type), *named);
        return {};
    }

    // The folder without links or "..", which juce::File would drop by their spelling alone.
    std::error_code folderError;
    const auto folder = fs::canonical (target->parent_path(), folderError);

    if (folderError || ! fs::is_directory (folder, folderError) || ! target->has_filename())
    {
        error = refusal (option, "a file in a folder that does not exist", *named);
        return {};
    }

    return toFile (folder / target->filename());
}
