#include "RenderFiles.h"

#include "FileChecks.h"
#include "FileReplacement.h"
#include "WavOutput.h"

std::optional<RenderFiles> RenderFiles::find (const CommandLine& commandLine, juce::String& error)
{
    RenderFiles files;

    const auto check = [&] (auto findFile, const juce::String& option, auto& destination)
    {
        if (! commandLine.has (option))
            return true;

        const auto found = findFile (option, commandLine.get (option), error);

        if (found)
            destination = *found;

        return found.has_value();
    };

    if (check (findInputFile, "in", files.in)
        && check (findInputFile, "state-in", files.stateIn)
        && check (findOutputFile, "out", files.out)
        && check (findOutputFile, "state-out", files.stateOut))
        return files;

    return {};
}

std::optional<juce::MemoryBlock> RenderFiles::readState (juce::String& error) const
{
    juce::MemoryBlock state;

    if (! stateIn)
        return state;

    juce::FileInputStream stream (*stateIn);

    if (! stream.openedOk())
    {
        error = "cannot read the state file " + stateIn->getFullPathName();
        return {};
    }

    // One byte more than a state may have, so that a file that grows while it is read is
    // refused as well.
    stream.readIntoMemoryBlock (state, (ssize_t) maximumStateSize + 1);

    if (state.getSize() > maximumStateSize)
    {
        error = "option '--state-in' names a file of more than " + juce::String (maximumStateSize) + " bytes: " + stateIn->getFullPathName();
        return {};
    }

    return state;
}

bool RenderFiles::writeOutputs (const juce::AudioBuffer<float>& audio, double sampleRate, const juce::MemoryBlock& state, juce::String& error) const
{
    const auto failed = [&] (const juce::String& what)
    {
        error = "cannot write " + what;
        return false;
    };

    FileReplacement audioReplacement (out);

    if (! writeFloatWav (audioReplacement.createOutputStream(), audio, sampleRate) || ! audioReplacement.finish())
        return failed (out.getFullPathName());

    std::unique_ptr<FileReplacement> stateReplacement;

    if (stateOut)
    {
        stateReplacement = std::make_unique<FileReplacement> (*stateOut);

        if (! stateReplacement->createOutputStream()->write (state.getData(), state.getSize()) || ! stateReplacement->finish())
            return failed ("the state file " + stateOut->getFullPathName());
    }

    if (! audioReplacement.replaceTarget())
        return failed (out.getFullPathName());

    if (stateReplacement != nullptr && ! stateReplacement->replaceTarget())
        return failed ("the state file " + stateOut->getFullPathName());

    return true;
}
