#pragma once

#include "FileReplacement.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** Writes audio as a 32-bit float WAV file into a stream; false when writing the audio fails.
    The writer finishes the header when it is deleted and ignores failures there, so the stream
    has to note those itself (a FileReplacement's streams do).
*/
inline bool writeFloatWav (std::unique_ptr<juce::OutputStream> stream, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), 32, {}, 0));

    if (writer == nullptr)
        return false;

    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

/** Writes audio to a 32-bit float WAV file, replacing the file only once the new one is complete;
    false (with the file untouched) when it can't. The tests write their inputs this way.
*/
inline bool writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    FileReplacement replacement (file);
    return writeFloatWav (replacement.createOutputStream(), audio, sampleRate) && replacement.replaceTarget();
}
