#pragma once

#include "processor/PluginProcessor.h"
#include "tests/shared/ParameterChanges.h"

#include <array>
#include <cstdint>
#include <string>

/** Builds, reads and compares the processor's saved-state blocks in the tests. */
namespace SavedStateHelpers
{
inline constexpr std::array<const char*, 4> parameterIds { Vardelle::ParameterIds::intensity,
                                                           Vardelle::ParameterIds::model,
                                                           Vardelle::ParameterIds::quality,
                                                           Vardelle::ParameterIds::autoGain };

using Values = std::array<float, 4>; // raw values in the order of parameterIds

inline Values rawValues (VardelleAudioProcessor& processor)
{
    Values values {};

    for (size_t i = 0; i < parameterIds.size(); ++i)
        values[i] = processor.parameters.getRawParameterValue (parameterIds[i])->load();

    return values;
}

/** Sets plain values the way a host or the editor does. */
inline void setValues (VardelleAudioProcessor& processor, const Values& values)
{
    for (size_t i = 0; i < parameterIds.size(); ++i)
        TestSupport::setParameter (processor, parameterIds[i], values[i]);
}

inline juce::MemoryBlock save (VardelleAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

inline void load (VardelleAudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

inline uint32_t readUint32 (const juce::MemoryBlock& block, size_t offset)
{
    return juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + offset);
}

inline void writeUint32 (juce::MemoryBlock& block, size_t offset, uint32_t value)
{
    const auto littleEndian = juce::ByteOrder::swapIfBigEndian (value);
    block.copyFrom (&littleEndian, (int) offset, sizeof (littleEndian));
}

/** The XML text of a saved block: the bytes between the header and the terminator. */
inline juce::String xmlText (const juce::MemoryBlock& block)
{
    if (block.getSize() < 9)
        return {};

    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}

/** A block as the processor writes it, around any bytes; the length field is their count. */
inline juce::MemoryBlock blockFromBytes (const std::string& text)
{
    juce::MemoryBlock block;
    const uint32_t magic = 0x21324356;

    block.setSize (text.size() + 9, true);
    writeUint32 (block, 0, magic);
    writeUint32 (block, 4, (uint32_t) text.size());
    block.copyFrom (text.data(), 8, text.size());
    return block;
}

inline juce::MemoryBlock blockFromText (const juce::String& text)
{
    return blockFromBytes (text.toStdString());
}

inline juce::String documentText (const juce::String& rootAndContent)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> " + rootAndContent;
}
} // namespace SavedStateHelpers
