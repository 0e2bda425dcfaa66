#include "HostedPlugin.h"
#include "processor/Definitions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>

// The built bundle, loaded once in-process, fed damaged stored states through IComponent::setState
// the way a DAW restores a session. The client's section at the end of a stored state is:
// an 8-byte 0, JUCE's private value tree (P bytes), P as 8 bytes, then "JUCEPrivateData".

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 64;
const juce::String sectionEnd ("JUCEPrivateData");
constexpr size_t sectionEndSize = 15;
constexpr size_t sectionOverhead = 8 + 8 + sectionEndSize; // what surrounds the private tree

juce::File bundle()
{
    // Two levels above the folder of the bundle's binary.
    return juce::File (VARDELLE_BUNDLE_BINARY_DIR).getParentDirectory().getParentDirectory();
}

const uint8_t* bytesOf (const juce::MemoryBlock& block) { return static_cast<const uint8_t*> (block.getData()); }

uint64_t readUInt64 (const juce::MemoryBlock& block, size_t at) { return juce::ByteOrder::littleEndianInt64 (bytesOf (block) + at); }

void writeUInt64 (juce::MemoryBlock& block, size_t at, uint64_t value)
{
    for (size_t i = 0; i < 8; ++i)
        block[(int) (at + i)] = (char) (uint8_t) (value >> (8 * i));
}

/** Where the private tree's size sits: just before the trailing identifier. */
size_t sizeFieldOffset (const juce::MemoryBlock& block) { return block.getSize() - sectionEndSize - 8; }

bool endsWithSectionEnd (const juce::MemoryBlock& block)
{
    return block.getSize() >= sectionEndSize + 8
           && std::memcmp (bytesOf (block) + block.getSize() - sectionEndSize, sectionEnd.toRawUTF8(), sectionEndSize) == 0;
}

/** True when the client's section claims a size that can't fit inside the block. */
bool hasDamagedSectionSize (const juce::MemoryBlock& block)
{
    if (! endsWithSectionEnd (block))
        return false;

    return block.getSize() < sectionOverhead || readUInt64 (block, sizeFieldOffset (block)) > block.getSize() - sectionOverhead;
}

/** A stored state as the plug-in writes it, split into its parts. */
struct StoredState
{
    juce::MemoryBlock processorBlock;
    juce::MemoryBlock privateTree;

    static std::optional<StoredState> parse (const juce::MemoryBlock& block)
    {
        const auto size = block.getSize();

        if (size < 9 + sectionOverhead || std::memcmp (block.getData(), "VC2!", 4) != 0 || ! endsWithSectionEnd (block))
            return {};

        const auto processorSize = (size_t) juce::ByteOrder::littleEndianInt (bytesOf (block) + 4) + 9;
        const auto treeSize = readUInt64 (block, sizeFieldOffset (block));

        if (processorSize + sectionOverhead > size || treeSize != size - processorSize - sectionOverhead
            || bytesOf (block)[processorSize - 1] != 0 || readUInt64 (block, processorSize) != 0)
            return {};

        return StoredState { { block.getData(), processorSize }, { bytesOf (block) + processorSize + 8, (size_t) treeSize } };
    }

    /** The processor's block, then the client's section around this private tree. */
    static juce::MemoryBlock assemble (const juce::MemoryBlock& processorBlock, const juce::MemoryBlock& privateTree)
    {
        juce::MemoryOutputStream out;
        out << processorBlock;
        out.writeInt64 (0);
        out << privateTree;
        out.writeInt64 ((juce::int64) privateTree.getSize());
        out.write (sectionEnd.toRawUTF8(), sectionEndSize);
        return out.getMemoryBlock();
    }

    juce::String xmlText() const
    {
        const auto textLength = (int) juce::ByteOrder::littleEndianInt (bytesOf (processorBlock) + 4);
        return juce::String::fromUTF8 (static_cast<const char*> (processorBlock.getData()) + 8, textLength);
    }

    std::unique_ptr<juce::XmlElement> xml() const { return juce::parseXML (xmlText()); }

    std::optional<bool> bypass() const
    {
        const auto tree = juce::ValueTree::readFromData (privateTree.getData(), privateTree.getSize());
        const auto& value = tree.getProperty ("Bypass");
        return tree.hasType ("JUCEPrivateData") && value.isBool() ? std::optional<bool> ((bool) value) : std::nullopt;
    }
};

/** What a saved state must always be: the processor's parameters and the client's section, intact. */
::testing::AssertionResult isValidStoredState (const juce::MemoryBlock& block)
{
    const auto state = StoredState::parse (block);

    if (! state.has_value())
        return ::testing::AssertionFailure() << "malformed stored state of " << block.getSize() << " bytes";

    const auto xml = state->xml();

    if (xml == nullptr || ! xml->hasTagName ("Parameters"))
        return ::testing::AssertionFailure() << "the XML is not the parameters: " << state->xmlText();

    // The processor keeps what it doesn't know from a loaded state, as JUCE's parameter state does:
    // a damaged tag or id stays in the text. What counts is that each parameter has a finite value.
    using namespace Vardelle::ParameterIds;

    for (const auto* id : { autoGain, intensity, model, quality })
    {
        const auto* element = xml->getChildByAttribute ("id", id);

        if (element == nullptr || ! std::isfinite (element->getDoubleAttribute ("value", std::nan (""))))
            return ::testing::AssertionFailure() << "no valid " << id << " in " << state->xmlText();
    }

    if (! state->bypass().has_value())
        return ::testing::AssertionFailure() << "the private tree holds no bypass";

    return ::testing::AssertionSuccess();
}

//==============================================================================
/** Writes private trees the way JUCE's ValueTree and var do, so that any count can be made hostile. */
struct PrivateTreeWriter
{
    PrivateTreeWriter() = default;
    PrivateTreeWriter (const PrivateTreeWriter& other) { out << other.out; }

    PrivateTreeWriter& type (const char* name) { return text (name); }
    PrivateTreeWriter& name (const char* name) { return text (name); }

    PrivateTreeWriter& count (int n)
    {
        out.writeCompressedInt (n);
        return *this;
    }

    /** A value's stored length, then its type marker. */
    PrivateTreeWriter& valueHeader (int numBytes, char marker)
    {
        count (numBytes);
        out.writeByte (marker);
        return *this;
    }

    PrivateTreeWriter& boolValue (bool value) { return valueHeader (1, value ? 2 : 3); }

    PrivateTreeWriter& raw (const char* bytes, size_t numBytes)
    {
        out.write (bytes, numBytes);
        return *this;
    }

    juce::MemoryBlock block() const { return out.getMemoryBlock(); }

private:
    PrivateTreeWriter& text (const char* s)
    {
        out.writeString (s);
        return *this;
    }

    juce::MemoryOutputStream out;
};

constexpr char arrayMarker = 7;
constexpr char stringMarker = 5;
constexpr char binaryMarker = 8;
constexpr int hugeCount = 0x7fffffff;
constexpr int deepNesting = 100000;

/** A tree nested far deeper than any real one: each child holds nothing but one more child. */
juce::MemoryBlock deeplyNestedTree()
{
    PrivateTreeWriter writer;
    writer.type ("JUCEPrivateData").count (1).name ("Bypass").boolValue (false).count (1);

    for (int i = 0; i < deepNesting; ++i)
        writer.type ("Child").count (0).count (1);

    return writer.count (0).block();
}

/** A bypass value that is an array of arrays, nested far deeper than any real value. */
juce::MemoryBlock deeplyNestedValue()
{
    PrivateTreeWriter writer;
    writer.type ("JUCEPrivateData").count (1).name ("Bypass");

    for (int i = 0; i < deepNesting; ++i)
        writer.valueHeader (1, arrayMarker).count (1);

    return writer.boolValue (false).count (0).block();
}

struct PrivateTreeCase
{
    const char* name;
    juce::MemoryBlock tree;
    std::optional<bool> bypassAfter; // empty: the bypass keeps its value
};

/** Each case says "bypass off" somewhere, to a plug-in whose bypass is on. */
std::vector<PrivateTreeCase> privateTreeCases()
{
    const auto tree = []
    { return PrivateTreeWriter().type ("JUCEPrivateData"); };
    const auto bypassTree = [tree]
    { return tree().count (1).name ("Bypass"); };

    return {
        { "a valid tree", bypassTree().boolValue (false).count (0).block(), false },
        { "a valid tree with a child", bypassTree().boolValue (false).count (1).type ("Child").count (0).count (0).count (0).block(), false },
        { "children nested far too deep", deeplyNestedTree(), false }, // the root's own property still counts
        { "no bypass property", tree().count (0).count (0).block(), std::nullopt },
        { "another tree's type", PrivateTreeWriter().type ("SomethingElse").count (1).name ("Bypass").boolValue (false).count (0).block(), std::nullopt },
        { "no type", PrivateTreeWriter().type ("").count (1).name ("Bypass").boolValue (false).count (0).block(), std::nullopt },
        { "a bypass that is not a bool", bypassTree().valueHeader (5, 1).raw ("\0\0\0\0", 4).count (0).block(), std::nullopt },
        { "a huge number of properties", tree().count (hugeCount).name ("Bypass").boolValue (false).count (0).block(), std::nullopt },
        { "a huge number of children", bypassTree().boolValue (false).count (hugeCount).block(), std::nullopt },
        { "a value length past the end", bypassTree().valueHeader (hugeCount, 3).count (0).block(), std::nullopt },
        { "a huge string", bypassTree().valueHeader (hugeCount, stringMarker).raw ("0", 1).count (0).block(), std::nullopt },
        { "a huge binary value", bypassTree().valueHeader (hugeCount, binaryMarker).raw ("0", 1).count (0).block(), std::nullopt },
        { "a huge array", bypassTree().valueHeader (6, arrayMarker).count (hugeCount).boolValue (false).count (0).block(), std::nullopt },
        { "values nested far too deep", deeplyNestedValue(), std::nullopt },
        { "empty", {}, std::nullopt },
    };
}

//==============================================================================
/** One instance of the built bundle for the whole suite, with two stored states to restore. */
class StateLoad : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        juce::String error;
        hosted = HostedPlugin::load (bundle(), sampleRate, blockSize, error);
        ASSERT_NE (hosted, nullptr) << error;
        hosted->prepare (sampleRate, blockSize);

        // Two states that differ in every parameter and in the bypass.
        stateA = storeWith ({ { "Intensity", 0.73f }, { "Model", 1.0f / 3.0f }, { "Quality", 1.0f }, { "Auto Gain", 1.0f }, { "Bypass", 1.0f } });
        stateB = storeWith ({ { "Intensity", 0.21f }, { "Model", 1.0f }, { "Quality", 0.0f }, { "Auto Gain", 0.0f }, { "Bypass", 0.0f } });
    }

    static void TearDownTestSuite()
    {
        hosted.reset();
        pumpMessages (10);
    }

    void SetUp() override
    {
        ASSERT_NE (hosted, nullptr);
        ASSERT_TRUE (isValidStoredState (stateA));
        ASSERT_TRUE (isValidStoredState (stateB));
        ASSERT_NE (stateA, stateB);
    }

    static juce::MemoryBlock storeWith (std::initializer_list<std::pair<const char*, float>> values)
    {
        for (const auto& [name, value] : values)
            EXPECT_TRUE (hosted->setNormalisedValue (name, value)) << name;

        render(); // the values reach the plug-in with a block
        pumpMessages (10);
        return hosted->getComponentState();
    }

    /** Loads a state that must be accepted, and checks that it was. */
    static void restore (const juce::MemoryBlock& state)
    {
        ASSERT_TRUE (hosted->setComponentStateOnly (state));
        ASSERT_EQ (hosted->getComponentState(), state);
    }

    /** Processes a short block of a loud signal; true when every sample out is finite. */
    static bool render()
    {
        auto& instance = hosted->getInstance();
        juce::AudioBuffer<float> buffer (juce::jmax (2, instance.getTotalNumOutputChannels()), blockSize);

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, 0.9f * std::sin (0.07f * (float) (i + 11 * ch)));

        juce::MidiBuffer midi;
        instance.processBlock (buffer, midi);

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < blockSize; ++i)
                if (! std::isfinite (buffer.getSample (ch, i)))
                    return false;

        return true;
    }

    static inline std::unique_ptr<HostedPlugin> hosted;
    static inline juce::MemoryBlock stateA, stateB;
};

/** Seeded, so that a failure can be replayed: the iteration number is reported with it. */
class Mutator
{
public:
    explicit Mutator (uint32_t seed)
        : random (seed)
    {
    }

    juce::MemoryBlock next (const juce::MemoryBlock& source)
    {
        auto block = source;

        switch (between (0, 5))
        {
            case 0: // bits flipped anywhere
                for (int n = between (1, 8); --n >= 0;)
                    block[(int) index (block)] ^= (char) (1u << between (0, 7));
                break;

            case 1: // bytes overwritten with anything, most often in the client's section
                for (int n = between (1, 4); --n >= 0;)
                {
                    const auto at = between (0, 1) == 0 ? index (block) : block.getSize() - 1 - (size_t) between (0, (int) sectionOverhead + 28);
                    block[(int) at] = (char) between (0, 255);
                }
                break;

            case 2: // cut
                block.setSize ((size_t) between (0, (int) block.getSize() - 1));
                break;

            case 3: // extended, by junk or by a copy of its own tail
            {
                const auto extra = (size_t) between (1, 64);

                if (between (0, 1) == 0)
                {
                    for (size_t i = 0; i < extra; ++i)
                    {
                        const auto junk = (char) between (0, 255);
                        block.append (&junk, 1);
                    }
                }
                else
                    block.append (bytesOf (source) + source.getSize() - extra, extra);
                break;
            }

            default: // the private tree's size set to a boundary or a hostile value
                writeUInt64 (block, sizeFieldOffset (block), sizeValue (block));
                break;
        }

        return block;
    }

private:
    uint64_t sizeValue (const juce::MemoryBlock& block)
    {
        const auto size = (uint64_t) block.getSize();
        const auto real = readUInt64 (block, sizeFieldOffset (block));

        // clang-format off
        const uint64_t values[] {
            0, real - 1, real, real + 1,
            size - sectionOverhead - 1, size - sectionOverhead, size - sectionOverhead + 1,
            size - sectionEndSize - 8, size - sectionEndSize - 7, size - 1, size, size + 1,
            0x7fffffffu, 0x80000000u, 0xffffffffu, 0x100000000u, 0x0000000001000000u,
            0x7fffffffffffffffu, 0x8000000000000000u, 0xfffffffffffffffeu, 0xffffffffffffffffu,
            0xffffffffffffffe9u, // minus the identifier and the size field: wraps round to the whole block
        };
        // clang-format on

        return between (0, 9) == 0 ? ((uint64_t) random() << 32 | random()) : values[between (0, (int) std::size (values) - 1)];
    }

    int between (int low, int high) { return std::uniform_int_distribution<int> (low, high) (random); }
    size_t index (const juce::MemoryBlock& block) { return (size_t) between (0, (int) block.getSize() - 1); }

    std::mt19937 random;
};
} // namespace

//==============================================================================
TEST_F (StateLoad, DamagedStatesNeverCrashAndAlwaysLeaveAValidState)
{
    constexpr int numBlocks = 12000;
    Mutator mutator (20250611);
    int damagedSizes = 0;

    for (int i = 0; i < numBlocks; ++i)
    {
        SCOPED_TRACE ("block " + std::to_string (i));

        // Each block is made from one state and loaded over the other, so that a change shows.
        const auto fromA = (i % 2) == 0;
        const auto& source = fromA ? stateA : stateB;
        const auto& loaded = fromA ? stateB : stateA;

        const auto block = mutator.next (source);
        const auto damagedSize = hasDamagedSectionSize (block);

        if (damagedSize)
        {
            ++damagedSizes;
            ASSERT_NO_FATAL_FAILURE (restore (loaded));
        }

        hosted->setComponentStateOnly (block);
        const auto after = hosted->getComponentState();

        ASSERT_TRUE (isValidStoredState (after));
        ASSERT_TRUE (render());

        if (damagedSize)
        {
            ASSERT_EQ (after, loaded) << "a block whose section size cannot fit changed the parameters or the bypass";
        }

        if (i % 500 == 0)
            pumpMessages (1);
    }

    EXPECT_GT (damagedSizes, numBlocks / 10) << "too few blocks with a damaged section size to mean anything";
}

TEST_F (StateLoad, SectionSizePastTheBlockLoadsNothing)
{
    // A stored state whose private tree claims 16 MiB.
    auto block = stateB;
    writeUInt64 (block, sizeFieldOffset (block), 0x0000000001000000u);

    ASSERT_NO_FATAL_FAILURE (restore (stateA));
    hosted->setComponentStateOnly (block);

    EXPECT_EQ (hosted->getComponentState(), stateA);
    EXPECT_TRUE (render());
}

TEST_F (StateLoad, DamagedPrivateTreeLeavesTheBypassAsItIs)
{
    const auto processorBlock = StoredState::parse (stateB)->processorBlock;

    for (const auto& testCase : privateTreeCases())
    {
        SCOPED_TRACE (testCase.name);
        ASSERT_NO_FATAL_FAILURE (restore (stateA));
        ASSERT_EQ (StoredState::parse (stateA)->bypass(), true);

        hosted->setComponentStateOnly (StoredState::assemble (processorBlock, testCase.tree));
        const auto after = hosted->getComponentState();

        ASSERT_TRUE (isValidStoredState (after));
        const auto state = StoredState::parse (after);
        EXPECT_EQ (state->processorBlock, processorBlock) << "the processor's block loads whatever the tree holds";
        EXPECT_EQ (state->bypass(), testCase.bypassAfter.value_or (true));
        EXPECT_TRUE (render());
    }
}
