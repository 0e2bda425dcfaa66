#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

/** What the chunk headers of a RIFF/WAVE (or RF64) file declare about its audio. */
struct WavHeader
{
    int numChannels = 0;
    int bitsPerSample = 0;
    bool isFloat = false;
    juce::uint32 sampleRate = 0;
    juce::uint64 dataStart = 0;
    juce::uint64 dataLength = 0;
};

/** Walks the top-level chunks of a WAV stream, checking every length against the stream's size,
    before JUCE's reader (which trusts them) sees the file. Accepts what the host can render:
    mono or stereo, 8/16/24/32-bit PCM or 32-bit float, plain or WAVE_FORMAT_EXTENSIBLE.
    On bad input returns nothing and fills in one line naming `name` and the fault.
*/
std::optional<WavHeader> readWavHeader (juce::InputStream& stream, const juce::String& name, juce::String& error);

/** The file as JUCE's WAV reader should see it: a minimal header made from the file's, then the
    bytes of the data chunk. The file's other chunks never reach the reader, whose metadata
    parsers trust what those chunks hold.

    JUCE's reader fills what it could not read with zeros and carries on, so the stream notes a
    read of the file that fails, or that meets the end before the data chunk's, itself.
*/
class PlainWavStream final : public juce::InputStream
{
public:
    /** `name` says which file it is in messages. */
    PlainWavStream (std::unique_ptr<juce::FileInputStream> file, const WavHeader& header, const juce::String& name);

    /** One line saying how reading the file failed; empty while it has not. */
    const juce::String& getReadFailure() const { return failure; }

    juce::int64 getTotalLength() override { return totalLength; }
    bool isExhausted() override { return position >= totalLength; }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;
    int read (void* dest, int maxBytesToRead) override;

private:
    void noteFailure (juce::int64 filePosition);

    std::unique_ptr<juce::FileInputStream> file;
    juce::String name, failure;
    juce::uint64 dataStart, dataLength;
    juce::MemoryBlock plainHeader;
    juce::int64 totalLength = 0, position = 0;

    JUCE_DECLARE_NON_COPYABLE (PlainWavStream)
};
