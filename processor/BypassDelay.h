#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

//==============================================================================
/** A multichannel delay line of a few samples for host bypass.

    While the host bypasses the plug-in it still compensates the latency that was
    reported, so the dry signal has to come out just as late as the processed one.
    The line is also fed while processing runs, so that switching bypass on is
    seamless, and auto gain reads it to measure the input as late as the output.
    Everything is allocated in prepare(); the other calls are real-time safe.
*/
class BypassDelay final
{
public:
    /** Sizes the line for up to maximumDelay samples on numChannels channels and clears it. */
    void prepare (int numChannels, int maximumDelay)
    {
        capacity = std::max (0, maximumDelay) + 1;
        history.setSize (std::max (0, numChannels), capacity);
        clear();
    }

    void clear() noexcept
    {
        history.clear();
        writePosition = 0;
    }

    /** Records the first numChannels channels of the buffer without changing it. */
    void push (const juce::AudioBuffer<float>& buffer, int numChannels) noexcept
    {
        const auto numSamples = buffer.getNumSamples();

        if (capacity <= 0 || numSamples <= 0)
            return;

        // Only the newest `capacity` samples can ever be read back.
        const auto count = std::min (numSamples, capacity);
        const auto skip = numSamples - count;
        const auto start = (writePosition + skip) % capacity;
        const auto firstPart = std::min (count, capacity - start);

        for (int ch = 0; ch < std::min (numChannels, history.getNumChannels()); ++ch)
        {
            const auto* source = buffer.getReadPointer (ch) + skip;
            auto* line = history.getWritePointer (ch);
            std::copy (source, source + firstPart, line + start);
            std::copy (source + firstPart, source + count, line);
        }

        writePosition = (writePosition + numSamples) % capacity;
    }

    /** Calls fn with each of numSamples samples of one channel as they would leave the line
        delayInSamples late: the line's newest delayInSamples samples first, then the channel's
        own. Changes nothing; call it before the block is pushed. */
    template <typename Fn>
    void forEachDelayed (const float* samples, int numSamples, int channel, int delayInSamples, Fn&& fn) const noexcept
    {
        const auto hasLine = capacity > 0 && channel < history.getNumChannels();
        const auto delay = hasLine ? std::clamp (delayInSamples, 0, capacity - 1) : 0;
        const auto fromLine = std::min (delay, std::max (0, numSamples));

        if (fromLine > 0)
        {
            const auto* line = history.getReadPointer (channel);
            auto position = writePosition - delay;

            if (position < 0)
                position += capacity;

            for (int i = 0; i < fromLine; ++i)
            {
                fn (line[position]);

                if (++position == capacity)
                    position = 0;
            }
        }

        for (int i = 0; i < numSamples - fromLine; ++i)
            fn (samples[i]);
    }

    /** Replaces the first numChannels channels of the buffer with themselves, delayInSamples samples late. */
    void process (juce::AudioBuffer<float>& buffer, int numChannels, int delayInSamples) noexcept
    {
        const auto numSamples = buffer.getNumSamples();

        if (capacity <= 0 || numSamples <= 0)
            return;

        const auto delay = std::clamp (delayInSamples, 0, capacity - 1);

        for (int ch = 0; ch < std::min (numChannels, history.getNumChannels()); ++ch)
        {
            auto* samples = buffer.getWritePointer (ch);
            auto* line = history.getWritePointer (ch);
            auto position = writePosition;

            for (int i = 0; i < numSamples; ++i)
            {
                line[position] = samples[i];

                auto readPosition = position - delay;

                if (readPosition < 0)
                    readPosition += capacity;

                samples[i] = line[readPosition];

                if (++position == capacity)
                    position = 0;
            }
        }

        writePosition = (writePosition + numSamples) % capacity;
    }

private:
    juce::AudioBuffer<float> history;
    int capacity = 0;
    int writePosition = 0;
};
