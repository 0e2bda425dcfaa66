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

/** The file as JUCE's WAV reader should see it: a minimal header made from `header`, then the
    bytes of the data chunk. The file's other chunks never reach the reader, whose metadata
    parsers trust what those chunks hold.
*/
std::unique_ptr<juce::InputStream> createPlainWavStream (std::unique_ptr<juce::InputStream> file, const WavHeader& header);
