#include "FileChecks.h"

#include "SystemPaths.h"

#include <filesystem>

namespace
{
namespace fs = std::filesystem;

juce::String subjectOf (const juce::String& option) { return "option '--" + option + "'"; }

/** The absolute path that an option names; nothing for the empty path, which would name the
    working directory itself, and for a path ending in a separator, which names a folder.
*/
std::optional<fs::path> pathNamedBy (const juce::String& option, const juce::String& path, juce::String& error)
{
    if (path.isEmpty())
    {
        error = subjectOf (option) + " needs a file name, not ''";
        return {};
    }

    const auto absolute = SystemPaths::makeAbsolute (subjectOf (option), path, error);

    if (absolute && SystemPaths::endsInSeparator (path))
    {
        error = subjectOf (option) + " names a directory (it ends in '/'), not a file: " + SystemPaths::toString (*absolute);
        return {};
    }

    return absolute;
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

juce::String refusal (const juce::String& option, const juce::String& what, const fs::path& path)
{
    return subjectOf (option) + " names " + what + ": " + SystemPaths::toString (path);
}

/** What the system finds at a path, following its links the way it opens it: this also sees
    through the links in /proc that stand for pipes and devices (/dev/stdout, /proc/self/fd/N).
*/
fs::file_type typeAt (const fs::path& path)
{
    std::error_code error;
    return fs::status (path, error).type();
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

/** The first symbolic link along the path whose text no longer names what the system finds
    through it. A link in /proc to a file or folder that has been deleted (/proc/self/fd/N) reads
    as its old path with " (deleted)" added, and a file of that name may well exist.
*/
std::optional<fs::path> linkToSomethingDeleted (const fs::path& path)
{
    fs::path prefix;

    for (const auto& part : path)
    {
        prefix /= part;
        std::error_code error;

        // A link to nothing, and one in /proc to a pipe or a socket (which has no path), are left
        // to the other checks.
        const auto type = fs::status (prefix, error).type();

        if (! fs::is_symlink (fs::symlink_status (prefix, error)) || (type != fs::file_type::regular && type != fs::file_type::directory))
            continue;

        const auto text = fs::read_symlink (prefix, error);

        if (error)
            continue;

        if (! fs::equivalent (prefix, text.is_absolute() ? text : prefix.parent_path() / text, error))
            return prefix;
    }

    return {};
}

juce::String throughDeletedLink (const fs::path& link)
{
    return "a path through a link whose target has been deleted (" + SystemPaths::toString (link) + ")";
}

const char* notUtf8 = "a path that is not UTF-8, which the host can't open";
} // namespace

std::optional<juce::File> findInputFile (const juce::String& option, const juce::String& path, juce::String& error)
{
    const auto named = pathNamedBy (option, path, error);

    if (! named)
        return {};

    const auto type = typeAt (*named);

    if (type != fs::file_type::regular)
    {
        error = refusal (option, describe (type), *named);
        return {};
    }

    // Resolved by its text, such a link would name another file.
    if (const auto link = linkToSomethingDeleted (*named))
    {
        error = refusal (option, throughDeletedLink (*link), *named);
        return {};
    }

    std::error_code resolveError;
    const auto resolved = fs::canonical (*named, resolveError);

    if (resolveError)
    {
        error = refusal (option, describe (fs::file_type::none), *named);
        return {};
    }

    if (! SystemPaths::isUtf8 (resolved))
    {
        error = refusal (option, notUtf8, resolved);
        return {};
    }

    return SystemPaths::toFile (resolved);
}

std::optional<juce::File> findOutputFile (const juce::String& option, const juce::String& path, juce::String& error)
{
    const auto named = pathNamedBy (option, path, error);

    if (! named)
        return {};

    const auto target = followLinks (*named);

    if (! target)
    {
        error = refusal (option, "a loop of symbolic links", *named);
        return {};
    }

    const auto type = typeAt (*named);

    if (type != fs::file_type::regular && type != fs::file_type::not_found)
    {
        error = refusal (option, describe (type), *named);
        return {};
    }

    // A link to "dir/" or "dir/.." ends at a folder even where the folder does not exist.
    const auto name = target->filename();

    if (name.empty() || name == "." || name == "..")
    {
        error = refusal (option, describe (fs::file_type::directory), *named);
        return {};
    }

    // Resolved by its text, such a link would name a file or folder other than the system's.
    if (const auto link = linkToSomethingDeleted (*named))
    {
        error = refusal (option, throughDeletedLink (*link), *named);
        return {};
    }

    // The folder as the system resolves it: "missing/.." and "file/.." are no folders.
    std::error_code folderError;
    const auto folder = fs::canonical (target->parent_path(), folderError);

    if (folderError || ! fs::is_directory (folder, folderError))
    {
        error = refusal (option, "a file in a folder that does not exist", *named);
        return {};
    }

    const auto resolved = folder / name;

    // The file the system finds must be the one that the host replaces by name: a link in /proc
    // to a file that has been deleted names nothing that the host could rename over.
    std::error_code sameFileError;

    if (type == fs::file_type::regular && ! fs::equivalent (*named, resolved, sameFileError))
    {
        error = refusal (option, "a file that the host can't replace by its name", *named);
        return {};
    }

    if (! SystemPaths::isUtf8 (resolved))
    {
        error = refusal (option, notUtf8, resolved);
        return {};
    }

    return SystemPaths::toFile (resolved);
}

std::optional<juce::File> findBundle (const juce::String& path, juce::String& error)
{
    if (path.isEmpty())
    {
        error = "no such bundle: ''";
        return {};
    }

    const auto named = SystemPaths::makeAbsolute ("the bundle path", path, error);

    if (! named)
        return {};

    std::error_code resolveError;
    const auto resolved = fs::canonical (*named, resolveError);

    if (resolveError)
    {
        error = "no such bundle: " + SystemPaths::toString (*named);
        return {};
    }

    if (! SystemPaths::isUtf8 (resolved))
    {
        error = "the bundle path is " + juce::String (notUtf8) + ": " + SystemPaths::toString (resolved);
        return {};
    }

    return SystemPaths::toFile (resolved);
}
