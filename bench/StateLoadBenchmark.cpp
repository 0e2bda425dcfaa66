#include <benchmark/benchmark.h>

#include "processor/PluginProcessor.h"

#include <string>

// setStateInformation on our own saved state and on the worst states that can be crafted:
// the most attributes that fit under the text limit, deep nesting, and a text over the limit,
// which is refused before it is parsed.
namespace
{
juce::MemoryBlock blockAround (const std::string& text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    out.flush();
    return block;
}

const std::string declaration ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> ");

/** A root element with as many short, distinct attributes as fit in textLength bytes. */
std::string manyAttributes (size_t textLength)
{
    auto text = declaration + "<Parameters";

    for (int i = 0;; ++i)
    {
        const auto attribute = " a" + std::to_string (i) + "=\"\"";

        if (text.size() + attribute.size() + 2 > textLength)
            break;

        text += attribute;
    }

    return text + "/>";
}

std::string deepNesting (int levels)
{
    std::string text = declaration + "<Parameters>";

    for (int i = 0; i < levels; ++i)
        text += "<a>";

    for (int i = 0; i < levels; ++i)
        text += "</a>";

    return text + "</Parameters>";
}

void loadState (benchmark::State& state, const juce::MemoryBlock& block)
{
    VardelleAudioProcessor processor;

    for (auto _ : state)
        processor.setStateInformation (block.getData(), (int) block.getSize());

    state.counters["bytes"] = (double) block.getSize();
}

void savedState (benchmark::State& state)
{
    VardelleAudioProcessor processor;
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    loadState (state, block);
}

void attributesUnderTheLimit (benchmark::State& state) { loadState (state, blockAround (manyAttributes (64 * 1024))); }
void attributesOverTheLimit (benchmark::State& state) { loadState (state, blockAround (manyAttributes (1024 * 1024))); }
void nestingUnderTheLimit (benchmark::State& state) { loadState (state, blockAround (deepNesting (254))); }
} // namespace

BENCHMARK (savedState)->Name ("setStateInformation/saved")->Unit (benchmark::kMicrosecond);
BENCHMARK (attributesUnderTheLimit)->Name ("setStateInformation/attributes64KiB")->Unit (benchmark::kMillisecond);
BENCHMARK (attributesOverTheLimit)->Name ("setStateInformation/attributes1MiB")->Unit (benchmark::kMillisecond);
BENCHMARK (nestingUnderTheLimit)->Name ("setStateInformation/nesting254")->Unit (benchmark::kMicrosecond);
