/*
 * Integration tests of the plugin's stored state through the test host: each render saves a state
 * file and can restore one before it runs. StoredState reads a saved file at fixed offsets: a
 * 4-byte tag, a 32-bit little-endian text length, the XML text and a terminating byte, followed by
 * the client's section that carries the Bypass property. The tests check that layout byte for
 * byte, that bypass and parameters come back in a later run, that the processor block alone
 * suffices, and that a damaged tag leaves the defaults. Audio is compared bit for bit, or within a
 * tolerance where the input file itself is compared.
 */
#include "HostRunner.h"
#include "tests/shared/AudioChecks.h"

#include <gtest/gtest.h>

namespace
{
constexpr double sampleRate = 48000.0;
// 15 characters, written at the very end of the client's section without a terminator, while the
// same text near its start is written with the terminator as 16 bytes.
const juce::String clientSectionEnd ("JUCEPrivateData");

/** The stored state split into the processor's block and the VST3 client's section. */
struct StoredState
{
    // The whole file; empty if it could not be read, in which case textLength is 0, xmlText is
    // empty and bypassByte is -1.
    juce::MemoryBlock bytes;

    const uint8_t* data() const { return static_cast<const uint8_t*> (bytes.getData()); }
    size_t size() const { return bytes.getSize(); }

    // A 32-bit little-endian length at bytes 4 to 7, right after the 4-byte tag; 0 when the file
    // is shorter than 8 bytes.
    uint32_t textLength() const { return size() >= 8 ? juce::ByteOrder::littleEndianInt (data() + 4) : 0; }
    // Tag, length, text and one terminating byte: a text of 200 bytes gives a block of 209 and
    // puts the client's section at index 209.
    size_t processorBlockSize() const { return (size_t) textLength() + 9; }

    juce::String xmlText() const
    {
        // Empty when the length claims more bytes than the file holds, so a damaged length never
        // reads past the end.
        return processorBlockSize() <= size() ? juce::String::fromUTF8 ((const char*) data() + 8, (int) textLength()) : juce::String();
    }

    // Clamped to the file size, so a truncated file yields just the bytes it has.
    juce::MemoryBlock processorBlock() const { return { data(), juce::jmin (processorBlockSize(), size()) }; }

    /** The value byte of the client's "Bypass" property: 2 for on, 3 for off. */
    int bypassByte() const
    {
        // 35 bytes into the client's section: the 64-bit zero (8), the marker with its terminator
        // (16), two bytes, "Bypass" with its terminator (7) and two more bytes; -1 when the file
        // ends before that, as with a processor block alone.
        const auto at = processorBlockSize() + 8 + 16 + 2 + 7 + 2;
        return at < size() ? data()[at] : -1;
    }
};

/** Runs the test host in a temporary folder, on a short stereo test signal. */
class StateHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("vardelle-state");
        ASSERT_TRUE (folder.createDirectory());

        // A tenth of a second: 440 Hz at 0.5 on the left, 660 Hz at 0.4 on the right.
        juce::AudioBuffer<float> audio (2, 4800);

        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const auto t = (float) i / (float) sampleRate;
            audio.setSample (0, i, 0.5f * std::sin (juce::MathConstants<float>::twoPi * 440.0f * t));
            audio.setSample (1, i, 0.4f * std::sin (juce::MathConstants<float>::twoPi * 660.0f * t));
        }

        ASSERT_TRUE (writeFloatWav (input(), audio, sampleRate));
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File input() const { return folder.getChildFile ("in.wav"); }
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    /** Renders the input; saves the stored state to stateOut, restores it first from stateIn if given. */
    void render (const juce::StringArray& options, const juce::String& output, const juce::String& stateOut, const juce::String& stateIn = {})
    {
        // State is saved on every render; audio and state files are named inside the test's
        // folder.
        juce::StringArray arguments { "render", HostRunner::bundle().getFullPathName(), "--in", input().getFullPathName(), "--out", file (output).getFullPathName(), "--state-out", file (stateOut).getFullPathName() };

        // An empty stateIn means a fresh instance with nothing restored.
        if (stateIn.isNotEmpty())
            arguments.addArray ({ "--state-in", file (stateIn).getFullPathName() });

        arguments.addArray (options);
        const auto result = HostRunner::run (arguments);
        // Inside a helper, ASSERT returns only from render, so the calling test goes on to its own
        // checks.
        ASSERT_EQ (result.exitCode, 0) << arguments.joinIntoString (" ") << "\n"
                                       << result.output;
    }

    StoredState stored (const juce::String& name) const
    {
        StoredState state;
        // A failed load leaves bytes empty, and the accessors above fall back to 0, empty text or
        // -1.
        file (name).loadFileAsData (state.bytes);
        return state;
    }

    juce::AudioBuffer<float> audio (const juce::String& name) const { return HostRunner::readWav (file (name)); }

    juce::File folder;
};

// A file that cannot be read comes back empty, and two of those are no match.
bool sameAudio (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    return a.getNumSamples() > 0 && TestSupport::bitIdentical (a, b);
}

/** Equal within the 16-bit quantisation of the input file. */
bool nearlySameAudio (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // Different shapes or empty buffers never match, just as in sameAudio.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples() || a.getNumSamples() == 0)
        return false;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (std::abs (a.getSample (ch, i) - b.getSample (ch, i)) > 1.0e-6f)
                return false;

    return true;
}
} // namespace

TEST_F (StateHost, StoredStateIsTheProcessorBlockThenTheClientSection)
{
    render ({ "--intensity", "20", "--model", "DIODE", "--quality", "LOW", "--autogain", "on" }, "out.wav", "state.bin");
    const auto state = stored ("state.bin");

    // More than 9 bytes, so the header can be read before the checks below.
    ASSERT_GT (state.size(), 9u);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) state.data(), 4), "VC2!");
    EXPECT_EQ (state.xmlText(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters>"
                                "<PARAM id=\"AUTOGAIN\" value=\"1.0\"/><PARAM id=\"INTENSITY\" value=\"20.0\"/>"
                                "<PARAM id=\"MODEL\" value=\"3.0\"/><PARAM id=\"QUALITY\" value=\"0.0\"/></Parameters>");
    // 69 = 9 bytes of tag, length and terminator plus a 60-byte client section: 8 + 16 + 2 + 7 + 4
    // + 8 + 15.
    ASSERT_EQ (state.size(), (size_t) state.textLength() + 69) << "the stored state is 69 bytes longer than the XML text";

    // The client's section, byte for byte: a 64-bit 0, its private tree, the tree's size, the marker.
    const auto at = state.processorBlockSize();
    // at is one past the processor block, so at - 1 is its terminating byte.
    EXPECT_EQ (state.data()[at - 1], 0) << "the processor block's terminator";

    juce::MemoryOutputStream expected;
    expected.writeInt64 (0);
    expected.write ("JUCEPrivateData", 16);
    expected.write ("\x01\x01", 2);
    expected.write ("Bypass", 7);
    expected.write ("\x01\x01\x03\x00", 4);
    // 29 = 16 + 2 + 7 + 4, the bytes of the private tree written just above.
    expected.writeInt64 (29);
    expected.write (clientSectionEnd.toRawUTF8(), 15);

    EXPECT_EQ (juce::MemoryBlock (state.data() + at, state.size() - at), expected.getMemoryBlock());
}

TEST_F (StateHost, BypassIsStoredAndComesBack)
{
    // Rendered and saved with the host's bypass on; the stored byte must read as on.
    render ({ "--bypass", "on", "--quality", "LOW" }, "bypassed.wav", "bypassed.bin");
    EXPECT_EQ (stored ("bypassed.bin").bypassByte(), 2);

    // Restored without any option: the host's bypass is on again, so the input passes unchanged.
    render ({}, "restored.wav", "restored.bin", "bypassed.bin");
    EXPECT_EQ (stored ("restored.bin").bypassByte(), 2);
    // Compared with the input as read back through the same reader, within a tolerance rather than
    // bit for bit.
    EXPECT_TRUE (nearlySameAudio (audio ("restored.wav"), HostRunner::readWav (input())));

    // The same parameters without the bypass do change the signal, so the comparison above means something.
    render ({ "--bypass", "off" }, "active.wav", "active.bin", "bypassed.bin");
    // The explicit option wins over the restored bypass, and the resaved state shows it as off.
    EXPECT_EQ (stored ("active.bin").bypassByte(), 3);
    EXPECT_FALSE (nearlySameAudio (audio ("active.wav"), HostRunner::readWav (input())));
}

TEST_F (StateHost, StateSavedByOneInstanceRestoresInAnother)
{
    // A non-default value in every parameter, including a fractional intensity, so a lossy round
    // trip would show.
    render ({ "--intensity", "64.2", "--model", "TRANSFORMER", "--quality", "HIGH", "--autogain", "on" }, "first.wav", "first.bin");
    render ({}, "second.wav", "second.bin", "first.bin");

    // Restoring alone must reproduce the saved bytes exactly and give bit-identical audio.
    EXPECT_EQ (stored ("second.bin").bytes, stored ("first.bin").bytes);
    EXPECT_TRUE (sameAudio (audio ("second.wav"), audio ("first.wav")));
}

TEST_F (StateHost, HostHandingOverOnlyTheProcessorBlockIsServedTheSameWay)
{
    render ({ "--intensity", "12.5", "--model", "TUBE", "--quality", "LOW", "--autogain", "on" }, "full.wav", "full.bin");
    const auto full = stored ("full.bin");

    // Tag, length, text and terminator, without the client's section.
    const auto blockOnly = full.processorBlock();
    auto blockAndTrailingBytes = blockOnly;
    blockAndTrailingBytes.append ("not the client's section", 24); // the length field bounds the text

    for (const auto& [name, bytes] : { std::pair { "block only", blockOnly }, std::pair { "block and other bytes", blockAndTrailingBytes } })
    {
        // Labels any failure with the variant it came from.
        SCOPED_TRACE (name);
        ASSERT_TRUE (file ("given.bin").replaceWithData (bytes.getData(), bytes.getSize()));

        render ({}, "given.wav", "resaved.bin", "given.bin");
        const auto resaved = stored ("resaved.bin");

        EXPECT_EQ (resaved.processorBlock(), full.processorBlock());
        // With no client section given, the bypass is saved as off.
        EXPECT_EQ (resaved.bypassByte(), 3);
        // Audio matching the original render shows the parameters came back from the block alone.
        EXPECT_TRUE (sameAudio (audio ("given.wav"), audio ("full.wav")));
    }
}

TEST_F (StateHost, DamagedStoredStateLeavesTheDefaults)
{
    // A render with no options gives the default state and audio to compare against.
    render ({}, "fresh.wav", "fresh.bin");
    render ({ "--intensity", "90", "--model", "DIODE" }, "changed.wav", "changed.bin");

    auto damaged = stored ("changed.bin").bytes;
    // Overwrites the first byte of the 4-byte tag, so the state no longer starts with "VC2!".
    damaged[0] = 'X';
    ASSERT_TRUE (file ("damaged.bin").replaceWithData (damaged.getData(), damaged.getSize()));

    render ({}, "after.wav", "after.bin", "damaged.bin");
    // The restore must be dropped as a whole: state and audio equal those of the fresh instance,
    // with none of the changed parameters.
    EXPECT_EQ (stored ("after.bin").bytes, stored ("fresh.bin").bytes);
    EXPECT_TRUE (sameAudio (audio ("after.wav"), audio ("fresh.wav")));
}
