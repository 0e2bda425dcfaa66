#include "SavedStateHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace SavedStateHelpers;

namespace
{
/** Valid blocks to damage: what the processor saves, and odd blocks that it accepts. */
std::vector<juce::MemoryBlock> sourceBlocks()
{
    std::vector<juce::MemoryBlock> sources;

    VardelleAudioProcessor processor;
    sources.push_back (save (processor));

    setValues (processor, { 72.4f, 2.0f, 0.0f, 1.0f });
    sources.push_back (save (processor));

    sources.push_back (blockFromText (documentText ("<parameters><PARAM id=\"MODEL\" value=\"3\" extra=\"x\"/><Other a=\"1\"><Inner/></Other>"
                                                    "<PARAM id=\"INTENSITY\" value=\"150\"/><PARAM id=\"QUALITY\" value=\"0.0\"/></parameters>")));
    sources.push_back (blockFromText ("<Parameters><PARAM id=\"AUTOGAIN\" value=\"1\"/><PARAM id=\"INTENSITY\" value=\"0.05\"/>"
                                      "<PARAM id=\"QUALITY\" value=\"2\"/><PARAM id=\"MODEL\" value=\"1\"/></Parameters>"));
    return sources;
}

/** Seeded, so that a failure can be replayed: the iteration number is reported with it. */
class Mutator
{
public:
    Mutator (std::vector<juce::MemoryBlock> validBlocks, uint32_t seed)
        : sources (std::move (validBlocks))
        , random (seed)
    {
    }

    std::vector<uint8_t> next()
    {
        const auto& source = pick (sources);
        std::vector<uint8_t> bytes (static_cast<const uint8_t*> (source.getData()),
                                    static_cast<const uint8_t*> (source.getData()) + source.getSize());

        const auto mutations = between (1, 3);

        for (int i = 0; i < mutations; ++i)
            mutate (bytes);

        return bytes;
    }

private:
    void mutate (std::vector<uint8_t>& bytes)
    {
        switch (between (0, 8))
        {
            case 0: // truncated
                bytes.resize ((size_t) between (0, (int) bytes.size()));
                break;

            case 1: // bits flipped
                for (int n = between (1, 8); --n >= 0 && ! bytes.empty();)
                    bytes[index (bytes)] ^= (uint8_t) (1u << between (0, 7));
                break;

            case 2: // bytes overwritten with anything
                for (int n = between (1, 4); --n >= 0 && ! bytes.empty();)
                    bytes[index (bytes)] = (uint8_t) between (0, 255);
                break;

            case 3: // spliced: the head of this block, the tail of another
            {
                const auto& other = pick (sources);
                const auto* otherBytes = static_cast<const uint8_t*> (other.getData());
                bytes.resize ((size_t) between (0, (int) bytes.size()));
                bytes.insert (bytes.end(), otherBytes + between (0, (int) other.getSize()), otherBytes + other.getSize());
                break;
            }

            case 4: // the length field replaced
            {
                static constexpr uint32_t lengths[] { 0, 1, 8, 0x7fffffffu, 0x80000000u, 0xffffffffu, 0xfffffff7u, 0x00010000u };
                const auto length = between (0, 2) == 0 ? (uint32_t) random() : lengths[between (0, 7)];

                if (bytes.size() >= 8)
                    for (size_t i = 0; i < 4; ++i)
                        bytes[4 + i] = (uint8_t) (length >> (8 * i));
                break;
            }

            case 5: // the length field moved a little, so that it cuts the text or runs past it
                if (bytes.size() >= 8)
                {
                    auto length = (uint32_t) bytes[4] | ((uint32_t) bytes[5] << 8) | ((uint32_t) bytes[6] << 16) | ((uint32_t) bytes[7] << 24);
                    length += (uint32_t) between (-40, 40);

                    for (size_t i = 0; i < 4; ++i)
                        bytes[4 + i] = (uint8_t) (length >> (8 * i));
                }
                break;

            case 6: // a stretch of the text deleted or repeated
                if (bytes.size() > 9)
                {
                    const auto start = (size_t) between (8, (int) bytes.size() - 1);
                    const auto count = (size_t) between (1, juce::jmin (32, (int) (bytes.size() - start)));

                    if (between (0, 1) == 0)
                        bytes.erase (bytes.begin() + (std::ptrdiff_t) start, bytes.begin() + (std::ptrdiff_t) (start + count));
                    else
                        bytes.insert (bytes.begin() + (std::ptrdiff_t) start, bytes.begin() + (std::ptrdiff_t) start, bytes.begin() + (std::ptrdiff_t) (start + count));
                }
                break;

            case 7: // a fragment that the XML parser treats specially, at any place
            {
                static const char* const fragments[] { "&#x", "&#", "&#x41", "&#65", "&", "&amp", "<!--", "-->", "<![CDATA[", "]]>", "<?", "?>", "<!DOCTYPE", "\xc3", "\xe2\x82", "\xf0\x9f\x98", "\xff", "\r", "/>", "</", "<", "\"", "'" };
                const std::string fragment (fragments[between (0, (int) std::size (fragments) - 1)]);
                bytes.insert (bytes.begin() + (std::ptrdiff_t) between (0, (int) bytes.size()), fragment.begin(), fragment.end());
                break;
            }

            default: // a value replaced with a hostile number, keeping the block otherwise valid
                replaceAValue (bytes);
                break;
        }
    }

    void replaceAValue (std::vector<uint8_t>& bytes)
    {
        static const char* const values[] { "nan", "-nan", "NAN", "inf", "-inf", "1e39", "-1e39", "1e400", "", "abc", "99999999999999999999999", "-0", "0x10", "2.5e-320", " 7 ", "1.0e+2" };

        const std::string text (bytes.begin(), bytes.end());
        const auto at = text.find ("value=\"", (size_t) between (0, (int) text.size()));

        if (at == std::string::npos)
            return;

        const auto valueStart = at + 7;
        const auto valueEnd = text.find ('"', valueStart);

        if (valueEnd == std::string::npos)
            return;

        const std::string replacement (values[between (0, (int) std::size (values) - 1)]);
        auto changed = text.substr (0, valueStart) + replacement + text.substr (valueEnd);

        // Keep the length field honest half of the time, so that most of these blocks get parsed.
        if (between (0, 1) == 0 && changed.size() >= 9)
        {
            const auto length = (uint32_t) (changed.size() - 9);

            for (size_t i = 0; i < 4; ++i)
                changed[4 + i] = (char) (uint8_t) (length >> (8 * i));
        }

        bytes.assign (changed.begin(), changed.end());
    }

    int between (int low, int high) { return std::uniform_int_distribution<int> (low, high) (random); }
    size_t index (const std::vector<uint8_t>& bytes) { return (size_t) between (0, (int) bytes.size() - 1); }
    const juce::MemoryBlock& pick (const std::vector<juce::MemoryBlock>& blocks) { return blocks[(size_t) between (0, (int) blocks.size() - 1)]; }

    std::vector<juce::MemoryBlock> sources;
    std::mt19937 random;
};

/** True when the block already fails on its size, magic or length field. */
bool failsHeaderTests (const std::vector<uint8_t>& bytes)
{
    if (bytes.size() <= 8)
        return true;

    const auto word = [&] (size_t offset)
    { return (uint32_t) bytes[offset] | ((uint32_t) bytes[offset + 1] << 8) | ((uint32_t) bytes[offset + 2] << 16) | ((uint32_t) bytes[offset + 3] << 24); };

    return word (0) != 0x21324356u || word (4) == 0 || (word (4) & 0x80000000u) != 0;
}

/** Finite, inside the range and on the grid. */
::testing::AssertionResult isValidValue (VardelleAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    const auto& range = parameter->getNormalisableRange();

    if (! std::isfinite (value) || value < range.start || value > range.end)
        return ::testing::AssertionFailure() << id << " = " << value;

    if (std::abs (range.snapToLegalValue (value) - value) > 1.0e-4f)
        return ::testing::AssertionFailure() << id << " = " << value << " is off the grid";

    return ::testing::AssertionSuccess();
}
} // namespace

TEST (SavedStateMutation, DamagedBlocksNeverCrashOrLeaveInvalidValues)
{
    constexpr int numBlocks = 30000;
    // Fixed, so that every run damages the same blocks; VARDELLE_MUTATION_SEED explores others.
    const auto seedOverride = juce::SystemStats::getEnvironmentVariable ("VARDELLE_MUTATION_SEED", {});
    const auto seed = seedOverride.isNotEmpty() ? (uint32_t) seedOverride.getLargeIntValue() : 0x5eed1103u;

    VardelleAudioProcessor processor;
    VardelleAudioProcessor replica; // loads every state the processor saves, to prove it stays loadable
    Mutator mutator (sourceBlocks(), seed);

    int numAccepted = 0, numRejectedByHeader = 0;

    for (int iteration = 0; iteration < numBlocks; ++iteration)
    {
        const auto bytes = mutator.next();
        const auto before = rawValues (processor);
        const auto treeBefore = processor.parameters.state;

        // Exactly the block's size on the heap, so that a read past its end is caught by ASan.
        std::unique_ptr<uint8_t[]> exact (new uint8_t[bytes.size()]);
        std::copy (bytes.begin(), bytes.end(), exact.get());

        // Now and then the byte count is wrong, as a careless host might pass it.
        auto size = (int) bytes.size();

        if (iteration % 97 == 0)
            size = -size - 1;

        processor.setStateInformation (exact.get(), size);

        const auto accepted = processor.parameters.state != treeBefore;
        const auto after = rawValues (processor);
        numAccepted += accepted ? 1 : 0;

        if (failsHeaderTests (bytes) || size < 0)
        {
            ++numRejectedByHeader;
            ASSERT_FALSE (accepted) << "seed " << seed << ", iteration " << iteration;
        }

        if (! accepted)
        {
            ASSERT_EQ (after, before) << "seed " << seed << ", iteration " << iteration;
        }

        for (size_t i = 0; i < parameterIds.size(); ++i)
            ASSERT_TRUE (isValidValue (processor, parameterIds[i], after[i])) << "seed " << seed << ", iteration " << iteration;

        if (accepted)
        {
            load (replica, save (processor));
            const auto replicated = rawValues (replica);

            for (size_t i = 0; i < parameterIds.size(); ++i)
                ASSERT_NEAR (replicated[i], after[i], 1.0e-4f) << parameterIds[i] << ", seed " << seed << ", iteration " << iteration;
        }
    }

    // The damage must reach both the header tests and the parameter updates to mean anything.
    EXPECT_GT (numAccepted, numBlocks / 10);
    EXPECT_GT (numRejectedByHeader, numBlocks / 10);
}
