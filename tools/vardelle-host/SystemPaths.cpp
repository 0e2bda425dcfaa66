/*
 * Makes a typed command-line path absolute by joining it to the working folder only, leaving the
 * system to resolve it, and tells whether typed text names a folder.
 */
#include "SystemPaths.h"

namespace SystemPaths
{
namespace fs = std::filesystem;

std::optional<fs::path> makeAbsolute (const juce::String& subject, const juce::String& typed, juce::String& error)
{
    jassert (typed.isNotEmpty());
    // Converted through SystemText, so that bytes that are not UTF-8 reach the system as they were
    // typed.
    const fs::path path (SystemText::toBytes (typed));

    if (path.is_absolute())
        return path;

    std::error_code workingFolderError;
    const auto workingFolder = fs::current_path (workingFolderError);

    if (workingFolderError)
    {
        error = subject + " names a relative path, but the working folder can't be found: " + typed;
        return {};
    }

    return workingFolder / path;
}

bool endsInSeparator (const juce::String& typed)
{
    return typed.endsWithChar ('/') || typed.endsWithChar ((juce::juce_wchar) fs::path::preferred_separator);
}

} // namespace SystemPaths
