#pragma once

#include <juce_core/juce_core.h>

/** Whether two resolved paths end at one file, so that replacing one would replace the other
    too. Symbolic links are followed. An existing file is known by its device and inode, so two
    hard links to it are one file. A path to nothing yet is known by its folder, by device and
    inode too, and its name, which must not be a symbolic link itself (RenderFiles holds its
    outputs past theirs).
*/
bool endAtOneFile (const juce::File& first, const juce::File& second);
