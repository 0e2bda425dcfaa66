/*
 * Collects and checks the paths a render uses, reads the optional state input, and writes both
 * outputs through one ReplacementSet so that they are replaced together. find resolves each option
 * with findInputFile or findOutputFile and then rejects outputs that share a file with another
 * path. readState loads the state input under a size cap, and writeOutputs writes each output to
 * its replacement before replaceAll puts them in place. Each method reports failure through the
 * error string.
 */
#include "RenderFiles.h"

#include "FileChecks.h"
#include "FileIdentity.h"
#include "ReplacementSet.h"
#include "WavOutput.h"

std::optional<RenderFiles> RenderFiles::find (const CommandLine& commandLine, juce::String& error)
{
    RenderFiles files;

    // An absent option leaves destination untouched and counts as passing; a present one that
    // findFile rejects stops the chain, with its reason in error.
    const auto check = [&] (auto findFile, const juce::String& option, auto& destination)
    {
        if (! commandLine.has (option))
            return true;

        const auto found = findFile (option, commandLine.get (option), error);

        if (found)
            destination = *found;

        return found.has_value();
    };

    // && stops at the first failing check, so error holds only that check's reason; the
    // shared-file check runs only once every given path was found.
    if (check (findInputFile, "in", files.in)
        && check (findInputFile, "state-in", files.stateIn)
        && check (findOutputFile, "out", files.out)
        && check (findOutputFile, "state-out", files.stateOut)
        && files.checkNoOutputEndsAtAnotherFile (error))
        return files;

    return {};
}

bool RenderFiles::checkNoOutputEndsAtAnotherFile (juce::String& error) const
{
    struct Pair
    {
        const char* option;
        const juce::File* file;
        const char* outputOption;
        const juce::File* output;
    };

    // Absent optional files become null pointers, which the loop below skips.
    const auto pointerTo = [] (const std::optional<juce::File>& file)
    { return file ? &*file : nullptr; };

    // Each input is read whole before anything is written, so an output may replace its own
    // input; in every other pair, one file would be lost.
    const Pair pairs[] {
        { "out", &out, "state-out", pointerTo (stateOut) },
        { "state-in", pointerTo (stateIn), "out", &out },
        { "in", &in, "state-out", pointerTo (stateOut) },
    };

    // A pair is checked only when both of its files are given. --out with --in and --state-out
    // with --state-in are not listed, so each output may be its own input.
    for (const auto& pair : pairs)
    {
        if (pair.file == nullptr || pair.output == nullptr || ! endAtOneFile (*pair.file, *pair.output))
            continue;

        // When both paths are spelled the same, the message names the path once; otherwise it
        // names both.
        const auto first = pair.file->getFullPathName(), second = pair.output->getFullPathName();
        error = "options '--" + juce::String (pair.option) + "' and '--" + pair.outputOption + "' end at the same file: "
                + (first == second ? first : first + " and " + second);
        return false;
    }

    return true;
}

std::optional<juce::MemoryBlock> RenderFiles::readState (juce::String& error) const
{
    juce::MemoryBlock state;

    // With no --state-in the result is an empty block, not an error.
    if (! stateIn)
        return state;

    juce::FileInputStream stream (*stateIn);

    if (! stream.openedOk())
    {
        error = "cannot read the state file " + stateIn->getFullPathName() + ": " + stream.getStatus().getErrorMessage();
        return {};
    }

    // The length when the file was opened, compared after reading to catch a file that shrank
    // meanwhile.
    const auto size = stream.getTotalLength();

    // One byte more than a state may have, so that a file that grows while it is read is
    // refused as well.
    stream.readIntoMemoryBlock (state, (ssize_t) maximumStateSize + 1);

    if (stream.getStatus().failed())
    {
        error = "cannot read the state file " + stateIn->getFullPathName() + ": " + stream.getStatus().getErrorMessage();
        return {};
    }

    if (state.getSize() > maximumStateSize)
    {
        error = "option '--state-in' names a file of more than " + juce::String (maximumStateSize) + " bytes: " + stateIn->getFullPathName();
        return {};
    }

    // A read that stopped short of that length is refused: for example, 100 bytes read from a file
    // that was 120 bytes when opened.
    if ((juce::int64) state.getSize() < size)
    {
        error = "the state file " + stateIn->getFullPathName() + " ended after " + juce::String (state.getSize()) + " of " + juce::String (size) + " bytes";
        return {};
    }

    return state;
}

bool RenderFiles::writeOutputs (const juce::AudioBuffer<float>& audio,
                                double sampleRate,
                                const juce::MemoryBlock& state,
                                juce::String& error,
                                juce::StringArray& warnings) const
{
    // Every output added here is either undone by undoAll on a failure or put in place by
    // replaceAll.
    ReplacementSet replacements;

    const auto failed = [&] (const juce::String& what, const FileReplacement& replacement)
    {
        const auto reason = replacement.getFailure();
        // The text undoAll returns is appended straight after the reason, so it becomes part of
        // the one error message.
        error = "cannot write " + what + (reason.isEmpty() ? juce::String() : ": " + reason) + replacements.undoAll();
        return false;
    };

    const auto audioName = out.getFullPathName();
    auto& audioReplacement = replacements.add (out, audioName);

    // The audio is written and finished first; if either step fails, nothing of the state has been
    // started.
    if (! writeFloatWav (audioReplacement.createOutputStream(), audio, sampleRate) || ! audioReplacement.finish())
        return failed (audioName, audioReplacement);

    if (stateOut)
    {
        const auto stateName = "the state file " + stateOut->getFullPathName();
        auto& stateReplacement = replacements.add (*stateOut, stateName);

        // An empty state writes zero bytes. Both the write and finish must succeed before the
        // state counts as written.
        if (! stateReplacement.createOutputStream()->write (state.getData(), state.getSize()) || ! stateReplacement.finish())
            return failed (stateName, stateReplacement);
    }

    // The targets are replaced only here, after both temporary files are complete.
    return replacements.replaceAll (error, warnings);
}
