#pragma once

#include "SystemText.h"

#include <juce_core/juce_core.h>

#include <filesystem>
#include <optional>

/** Paths from the command line, read the way the system reads them for every other program.

    juce::File rewrites a path by its spelling: it drops "a/.." without asking the file system
    (wrong where "a" is a symbolic link to a folder elsewhere), expands a leading "~" (the shell's
    job, already done or deliberately not), and starts a relative path from "/" when the working
    folder has been removed. So a typed path is only made absolute here, the system resolves it,
    and a juce::File is made from the resolved path alone.
*/
namespace SystemPaths
{
/** The typed path joined to the working folder when it is relative, and nothing more. Nothing,
    with a reason naming `subject` ("option '--out'"), for a relative path when the working
    folder can't be found. The path must not be empty.
*/
std::optional<std::filesystem::path> makeAbsolute (const juce::String& subject, const juce::String& typed, juce::String& error);

/** Whether the typed path ends in a separator, which makes it name a folder. */
bool endsInSeparator (const juce::String& typed);

/** The path for messages, each byte that is not UTF-8 kept as SystemText does. */
inline juce::String toString (const std::filesystem::path& path) { return SystemText::fromBytes (path.native()); }

inline std::filesystem::path toPath (const juce::File& file) { return SystemText::toBytes (file.getFullPathName()); }

/** Whether juce::File can name this path: it holds text, and reads a path that is not UTF-8 as
    another one.
*/
inline bool isUtf8 (const std::filesystem::path& path) { return ! SystemText::holdsBytesThatAreNotUtf8 (toString (path)); }

/** The juce::File for a path that the system has already resolved, taken as it is. It must be
    UTF-8 (isUtf8).
*/
inline juce::File toFile (const std::filesystem::path& resolved) { return juce::File::createFileWithoutCheckingPath (toString (resolved)); }
} // namespace SystemPaths
