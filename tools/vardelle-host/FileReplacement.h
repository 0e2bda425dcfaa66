#pragma once

#include "SystemPaths.h"

#include <juce_core/juce_core.h>

#include <filesystem>
#include <memory>

/** A new hidden name in the target's folder, for a file that stands beside the target for a
    while. It is short and does not grow with the target's name, so it fits beside any name the
    file system takes.
*/
inline juce::File hiddenFileBeside (const juce::File& target, const char* suffix)
{
    const auto name = ".vardelle-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt());
    return target.getParentDirectory().getNonexistentChildFile (name, suffix, false);
}

/** Writes the new version of a file beside it, in a hidden temporary file, and renames that over
    the file only once all of it is on disk: a write that fails part-way (a full disk, a file-size
    limit) leaves the old file as it was, and the temporary file is removed.

    The target must be the file itself, not a symbolic link to it, since the rename replaces
    whatever the name stands for.
*/
class FileReplacement
{
public:
    explicit FileReplacement (const juce::File& fileToReplace)
        : temporary (fileToReplace, hiddenFileBeside (fileToReplace, ".tmp"))
        // Unbuffered, so that every failed write shows in its result: a buffered stream drops
        // the failures of the writes it makes when it flushes or seeks.
        , stream (std::make_unique<juce::FileOutputStream> (temporary.getFile(), 0))
    {
    }

    /** A stream into the new version, for a user that wants to own its stream: JUCE's WAV writer
        deletes its stream, and ignores the failures it meets while finishing the header. Every
        failed write is remembered here instead.
    */
    std::unique_ptr<juce::OutputStream> createOutputStream() { return std::make_unique<Writer> (*this); }

    /** Flushes the new version to disk and closes it; false when it could not be written whole. */
    bool finish()
    {
        if (stream == nullptr)
            return complete;

        stream->flush();
        complete = stream->openedOk() && stream->getStatus().wasOk() && ! writeFailed;
        failure = stream->getStatus().getErrorMessage();
        stream.reset();
        return complete;
    }

    /** The system's reason why the new version could not be created or written ("No space left
        on device"); empty while there is none.
    */
    juce::String getFailure() const { return stream != nullptr ? stream->getStatus().getErrorMessage() : failure; }

    /** Renames the finished new version over the target in one step, so that there is never a
        moment when the target is missing or partly written.
    */
    bool replaceTarget()
    {
        if (! finish())
            return false;

        std::error_code error;
        std::filesystem::rename (SystemPaths::toPath (temporary.getFile()), SystemPaths::toPath (temporary.getTargetFile()), error);
        return ! error;
    }

    const juce::File& getTemporaryFile() const { return temporary.getFile(); }
    const juce::File& getTargetFile() const { return temporary.getTargetFile(); }

private:
    /** Passes writes on to the temporary file, and notes the ones that fail. */
    class Writer : public juce::OutputStream
    {
    public:
        explicit Writer (FileReplacement& replacementToWrite)
            : replacement (replacementToWrite)
        {
        }

        void flush() override
        {
            if (replacement.stream != nullptr)
                replacement.stream->flush();
        }

        bool setPosition (juce::int64 position) override { return noteResult (replacement.stream != nullptr && replacement.stream->setPosition (position)); }
        juce::int64 getPosition() override { return replacement.stream != nullptr ? replacement.stream->getPosition() : 0; }
        bool write (const void* data, size_t numBytes) override { return noteResult (replacement.stream != nullptr && writeAll (*replacement.stream, data, numBytes)); }

    private:
        /** A write that the system cuts short (a full disk, a file-size limit) is tried again
            with the rest, so that the failure that follows gives the system's reason.
        */
        static bool writeAll (juce::FileOutputStream& stream, const void* data, size_t numBytes)
        {
            for (auto* bytes = static_cast<const char*> (data);;)
            {
                const auto before = stream.getPosition();

                if (stream.write (bytes, numBytes))
                    return true;

                const auto written = stream.getPosition() - before;

                if (written <= 0 || (size_t) written >= numBytes || stream.getStatus().failed())
                    return false;

                bytes += written;
                numBytes -= (size_t) written;
            }
        }

        bool noteResult (bool succeeded)
        {
            replacement.writeFailed = replacement.writeFailed || ! succeeded;
            return succeeded;
        }

        FileReplacement& replacement;
    };

    // Declared first, so that it is destroyed last: it deletes the temporary file (unless it has
    // replaced the target), which the stream must have closed by then.
    juce::TemporaryFile temporary;
    std::unique_ptr<juce::FileOutputStream> stream;
    bool writeFailed = false;
    bool complete = false;
    juce::String failure;

    JUCE_DECLARE_NON_COPYABLE (FileReplacement)
};
