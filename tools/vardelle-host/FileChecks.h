#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The regular file that an input option names, as the system resolves it (links and ".."
    followed). Anything else, a FIFO, a device or a directory among them, is refused without being
    opened: returns nothing and fills in one line naming the option and the path.
*/
std::optional<juce::File> findInputFile (const juce::String& option, const juce::String& path, juce::String& error);

/** The file that writing to an output option's path must replace: the path itself, or for a
    symbolic link the file it ends at, so that the link stays; its folder as the system resolves
    it. It must be a regular file or nothing yet, in a folder that exists. Anything else is
    refused: returns nothing and fills in one line naming the option and the path.
*/
std::optional<juce::File> findOutputFile (const juce::String& option, const juce::String& path, juce::String& error);

/** The bundle folder that a path names, as the system resolves it; nothing (with a reason) when
    there is nothing there.
*/
std::optional<juce::File> findBundle (const juce::String& path, juce::String& error);
