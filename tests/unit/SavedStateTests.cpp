/*
 * Tests the processor's saved-state block. The block is an 8-byte header (magic word, then the
 * little-endian text length), then the XML text, then a terminating zero byte. The tests check the
 * exact bytes of a fresh save, and a round trip that notifies both host and parameter listeners. A
 * catalogue of malformed blocks must change nothing and log nothing. A catalogue of odd but
 * acceptable blocks must load limited, snapped or default values and then save and reload to the
 * same values. ChangeRecorder watches what the host and editor attachments hear, and the block
 * factories control the header, length and text byte by byte.
 */
#include "SavedStateHelpers.h"
#include "tests/shared/CapturingLogger.h"

#include <gtest/gtest.h>

#include <map>

using namespace SavedStateHelpers;

namespace
{
// Not the defaults, so that a load that changes nothing is told apart from one that resets.
// INTENSITY stays at its default: a value that the load leaves where it was must still be saved.
const Values startValues { 50.0f, 1.0f, 0.0f, 1.0f };

// The exact text a default instance saves, with ids in alphabetical order. Its values (AUTOGAIN 0,
// INTENSITY 50, MODEL 0, QUALITY 1) are also what a parameter missing from a loaded state falls
// back to.
const juce::String freshText = documentText ("<Parameters>"
                                             "<PARAM id=\"AUTOGAIN\" value=\"0.0\"/>"
                                             "<PARAM id=\"INTENSITY\" value=\"50.0\"/>"
                                             "<PARAM id=\"MODEL\" value=\"0.0\"/>"
                                             "<PARAM id=\"QUALITY\" value=\"1.0\"/>"
                                             "</Parameters>");

using TestSupport::CapturingLogger;

/** Records what the host (processor listener) and the editor's attachments (parameter listeners) hear. */
struct ChangeRecorder final : private juce::AudioProcessorListener
    , private juce::AudioProcessorParameter::Listener
{
    // Listens on the processor for host notifications and on each parameter for what attachments
    // hear. It must be created after the values are set up, so it hears only the load under test.
    explicit ChangeRecorder (VardelleAudioProcessor& p)
        : processor (p)
    {
        processor.addListener (this);

        for (auto* parameter : processor.getParameters())
            parameter->addListener (this);
    }

    // Holds a reference to the processor, so it must be destroyed first; each test declares it
    // after the processor, which does that.
    ~ChangeRecorder() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener (this);

        processor.removeListener (this);
    }

    // Only the last value per index is kept, so count (index) == 1 means the parameter was heard
    // at least once, not once only.
    std::map<int, float> hostHeard, editorHeard; // parameter index -> last normalised value
    // Keeps every host notification, so a value passing outside 0..1 on its way to the final one
    // is still caught.
    std::vector<float> everythingHeard; // every normalised value the host heard, in order

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        hostHeard[index] = value;
        everythingHeard.push_back (value);
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    // The per-parameter callback, as received by editor attachments.
    void parameterValueChanged (int index, float value) override { editorHeard[index] = value; }
    void parameterGestureChanged (int, bool) override {}

    VardelleAudioProcessor& processor;
};

/** Raw values compared on the parameters' grid: snapping may land a float step away. */
void expectValues (const Values& actual, const Values& expected)
{
    // 1.0e-4 allows the single float step that snapping to the grid can leave, such as 33.3 stored
    // as 33.29999.
    for (size_t i = 0; i < parameterIds.size(); ++i)
        EXPECT_NEAR (actual[i], expected[i], 1.0e-4f) << parameterIds[i];
}

// Takes the block by value, so the caller's block keeps its own length field.
juce::MemoryBlock withLengthField (juce::MemoryBlock block, uint32_t length)
{
    writeUint32 (block, 4, length);
    return block;
}

juce::MemoryBlock firstBytes (const juce::MemoryBlock& block, size_t count)
{
    // The count is clamped to the block's size; a count of 0 gives an empty block.
    return { block.getData(), juce::jmin (count, block.getSize()) };
}

/** A valid state whose XML text is exactly textLength bytes long, padded with a comment. */
juce::MemoryBlock stateOfTextLength (int textLength)
{
    // The head leaves a comment open; spaces fill it, so the text is exactly textLength bytes and
    // still loads as 20, 2, 2, 0.
    const auto head = documentText ("<Parameters><PARAM id=\"INTENSITY\" value=\"20.0\"/><PARAM id=\"MODEL\" value=\"2.0\"/>"
                                    "<PARAM id=\"QUALITY\" value=\"2.0\"/><PARAM id=\"AUTOGAIN\" value=\"0.0\"/><!--");
    const juce::String tail ("--></Parameters>");
    // If head and tail together take N bytes, padding is textLength - N; for largestStateText that
    // is 65536 - N spaces.
    const auto padding = textLength - (int) head.getNumBytesAsUTF8() - (int) tail.getNumBytesAsUTF8();
    return blockFromText (head + juce::String::repeatedString (" ", padding) + tail);
}

// A limit on the XML text alone, so the block itself is 9 bytes larger. Text of this length is
// accepted and one byte more is rejected.
constexpr int largestStateText = 64 * 1024;
} // namespace

//==============================================================================
TEST (SavedState, FreshInstanceSavesTheExpectedBlockByteForByte)
{
    VardelleAudioProcessor processor;

    // Whatever the host's block held before is replaced, not appended to.
    juce::MemoryBlock block (1000, true);
    // The host's block is filled with junk first, so appended or leftover bytes would show up in
    // the size and content checks.
    block.fillWith (0x5a);
    processor.getStateInformation (block);

    const auto textSize = freshText.getNumBytesAsUTF8();
    // 8 header bytes plus 1 terminator around the text.
    ASSERT_EQ (block.getSize(), textSize + 9);

    const auto* bytes = static_cast<const uint8_t*> (block.getData());
    // The same four bytes are checked both as characters and, on the next line, as a little-endian
    // word.
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (block.getData()), 4), "VC2!");
    EXPECT_EQ (readUint32 (block, 0), 0x21324356u);
    // The length counts only the text, without the header or the terminating zero.
    EXPECT_EQ (readUint32 (block, 4), block.getSize() - 9);
    EXPECT_EQ (xmlText (block), freshText);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);
}

TEST (SavedState, RoundTripRestoresAllFourAndNotifiesHostAndEditor)
{
    VardelleAudioProcessor processor;

    // Each value differs from the defaults and from the values set before the load, so every
    // parameter has to move.
    const Values saved { 33.3f, 3.0f, 2.0f, 1.0f };
    setValues (processor, saved);
    const auto block = save (processor);

    setValues (processor, { 80.0f, 1.0f, 0.0f, 0.0f });

    // Attached after both setValues calls, so the recorder hears only what the load causes.
    ChangeRecorder recorder (processor);
    load (processor, block);

    expectValues (rawValues (processor), saved);

    for (int index = 0; index < 4; ++index)
    {
        // Listeners receive normalised values, so the expectation is the parameter's normalised
        // value, not the raw one.
        const auto expected = processor.getParameters()[index]->getValue();
        ASSERT_EQ (recorder.hostHeard.count (index), 1u) << parameterIds[(size_t) index];
        ASSERT_EQ (recorder.editorHeard.count (index), 1u) << parameterIds[(size_t) index];
        EXPECT_FLOAT_EQ (recorder.hostHeard[index], expected) << parameterIds[(size_t) index];
        EXPECT_FLOAT_EQ (recorder.editorHeard[index], expected) << parameterIds[(size_t) index];
    }

    // And the restored state saves the same block again.
    EXPECT_EQ (save (processor), block);
}

//==============================================================================
struct RejectedBlock
{
    const char* name;
    juce::MemoryBlock bytes;
    // Lets a case pass a byte count that disagrees with the buffer, such as -5 for a full valid
    // block.
    int sizeOverride = 0; // used instead of the block's size when not 0
};

std::vector<RejectedBlock> rejectedBlocks()
{
    // A valid block that would change every parameter, if it were read.
    const auto valid = blockFromText (documentText ("<Parameters>"
                                                    "<PARAM id=\"INTENSITY\" value=\"12.5\"/><PARAM id=\"MODEL\" value=\"2.0\"/>"
                                                    "<PARAM id=\"QUALITY\" value=\"2.0\"/><PARAM id=\"AUTOGAIN\" value=\"0.0\"/>"
                                                    "</Parameters>"));
    // The text size without the 8-byte header and the 1-byte terminator, kept in the low bits of
    // the top-bit case.
    const auto textSize = (uint32_t) valid.getSize() - 9;

    std::vector<RejectedBlock> cases;

    // Sizes 0 to 8, nine cases. Even exactly 8 bytes, a whole header with no text, is rejected.
    for (size_t size = 0; size <= 8; ++size)
        cases.push_back ({ "the first bytes of a valid block", firstBytes (valid, size) });

    auto wrongMagic = valid;
    // Only the fourth magic byte changes; the length and text stay valid.
    wrongMagic[3] = '?';
    cases.push_back ({ "magic VC2?", wrongMagic });

    auto byteSwappedMagic = valid;
    // The same four magic bytes in reverse order.
    writeUint32 (byteSwappedMagic, 0, 0x56433221);
    cases.push_back ({ "magic in big-endian order", byteSwappedMagic });

    cases.push_back ({ "length field 0", withLengthField (valid, 0) });
    cases.push_back ({ "length with the top bit set", withLengthField (valid, 0x80000000u | textSize) });
    cases.push_back ({ "length 0xFFFFFFFF", withLengthField (valid, 0xffffffffu) });
    cases.push_back ({ "negative byte count", valid, -5 });
    cases.push_back ({ "text that is not XML", blockFromText ("hello, world") });
    // A header whose length field is 0, followed only by the terminator.
    cases.push_back ({ "empty text (length 0)", blockFromText ({}) });
    cases.push_back ({ "declaration without an element", blockFromText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> ") });
    cases.push_back ({ "element never closed", blockFromText (documentText ("<Parameters><PARAM id=\"INTENSITY\" value=\"12.5\"/>")) });
    // Root names are matched without regard to case (see the accepted cases), but only Parameters
    // itself; near names such as Params, ParametersX and PARAM are rejected.
    cases.push_back ({ "root named Params", blockFromText (documentText ("<Params><PARAM id=\"INTENSITY\" value=\"12.5\"/></Params>")) });
    cases.push_back ({ "root named ParametersX", blockFromText (documentText ("<ParametersX><PARAM id=\"INTENSITY\" value=\"12.5\"/></ParametersX>")) });
    cases.push_back ({ "root named PARAM", blockFromText (documentText ("<PARAM id=\"INTENSITY\" value=\"12.5\"/>")) });

    // The last character is cut after its first byte: the parser would step past the text's end.
    cases.push_back ({ "text ending inside a character", blockFromBytes ("<Parameters><PARAM id=\"MODEL\" value=\"2\"/>caf\xc3") });
    // The lead byte announces a multi-byte character, but plain ASCII letters follow it.
    cases.push_back ({ "a lead byte followed by plain characters", blockFromBytes ("<Parameters><PARAM id=\"MODEL\" value=\"2\"/></par\xe1meters>") });
    // 0xff never occurs in well-formed UTF-8.
    cases.push_back ({ "a byte that no UTF-8 text holds", blockFromBytes ("<Parameters><PARAM id=\"MODEL\" value=\"2\"/><N>\xff</N></Parameters>") });

    cases.push_back ({ "a processing instruction followed by text", blockFromText ("<Parameters><PARAM id=\"MODEL\" value=\"2\"/><?pi?>text</Parameters>") });
    cases.push_back ({ "the same, behind an attribute the parser gives up on", blockFromText ("<Parameters><PARAM id=\"MODEL\" value=\"2\"/><a x y=\"<?pi?>z\"/></Parameters>") });
    // The reference stops before any closing semicolon, at the very end of the text.
    cases.push_back ({ "text ending inside a character reference", blockFromBytes ("<Parameters><PARAM id=\"MODEL\" value=\"2\"/>&#x4") });

    // Crafted so that parsing would overflow the stack.
    cases.push_back ({ "an entity that refers to itself",
                       blockFromText ("<?xml version=\"1.0\"?><!DOCTYPE Parameters [<!ENTITY a \"&xa;\">]>"
                                      "<Parameters><PARAM id=\"MODEL\" value=\"&a;\"/></Parameters>") });

    // Crafted so that parsing would take seconds: each attribute is checked against all before it.
    std::string manyAttributes ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters");

    // Attributes a0 to a99999 on the root element, all with empty values.
    for (int i = 0; i < 100000; ++i)
        manyAttributes += " a" + std::to_string (i) + "=\"\"";

    cases.push_back ({ "100000 attributes", blockFromBytes (manyAttributes + "/>") });
    // A valid state padded to one byte past the limit, otherwise identical to the accepted largest
    // case.
    cases.push_back ({ "a valid state one byte longer than the largest", stateOfTextLength (largestStateText + 1) });

    // Each repetition opens an element whose quoted attribute contains "/>" and is never closed,
    // giving 100000 open levels.
    const auto deeplyNested = juce::String::repeatedString ("<a x='/>'>", 100000);
    cases.push_back ({ "100000 levels of nesting, hidden in quotes", blockFromText ("<Parameters><PARAM id=\"MODEL\" value=\"2\"/>" + deeplyNested) });

    // The length cuts the text inside the root: what follows the cut would have parsed.
    const auto head = documentText ("<Parameters><PARAM id=\"INTENSITY\" value=\"12.5\"/>");
    auto cut = blockFromText (head + "<PARAM id=\"MODEL\" value=\"2.0\"/></Parameters>");
    // The length now covers only the declaration and the first PARAM, so the parsed text ends with
    // the root still open.
    writeUint32 (cut, 4, (uint32_t) head.getNumBytesAsUTF8());
    cases.push_back ({ "length cutting the text inside the root", cut });

    return cases;
}

TEST (SavedState, RejectedBlocksChangeNothingAndSayNothing)
{
    VardelleAudioProcessor processor;
    // Non-default values, so a rejected block that reset the parameters would be seen.
    setValues (processor, startValues);
    // The save before any load, compared byte for byte at the end, so unread blocks must not touch
    // the state tree either.
    const auto before = save (processor);

    ChangeRecorder recorder (processor);
    CapturingLogger logger;

    for (const auto& rejected : rejectedBlocks())
    {
        // sizeOverride 0 means the block's own size is passed.
        const auto size = rejected.sizeOverride != 0 ? rejected.sizeOverride : (int) rejected.bytes.getSize();
        SCOPED_TRACE (juce::String (rejected.name) + ", " + juce::String (size) + " bytes");

        // Each block in its own allocation of exactly its size, so reading past it is caught.
        std::unique_ptr<char[]> exact (new char[rejected.bytes.getSize()]);
        // memcpy is skipped for empty blocks; new char[0] is still a valid, distinct pointer to
        // pass.
        if (! rejected.bytes.isEmpty())
            std::memcpy (exact.get(), rejected.bytes.getData(), rejected.bytes.getSize());

        EXPECT_NO_THROW (processor.setStateInformation (exact.get(), size));
        // Checked after every block, so a change made by one case can't be undone by a later one.
        EXPECT_EQ (rawValues (processor), startValues);
    }

    // A null pointer with size 0 must be ignored like the rest.
    processor.setStateInformation (nullptr, 0);

    // No parameter may be notified by any rejected block, and nothing may be logged.
    EXPECT_TRUE (recorder.hostHeard.empty());
    EXPECT_TRUE (recorder.editorHeard.empty());
    EXPECT_TRUE (logger.lines.isEmpty()) << logger.lines.joinIntoString ("\n");
    EXPECT_EQ (save (processor), before);
}

//==============================================================================
struct AcceptedBlock
{
    const char* name;
    juce::MemoryBlock bytes;
    Values expected;
    // Each substring is searched for from where the previous one was found, so the order of parts
    // is checked too.
    juce::StringArray savedAgainContains; // substrings of the next save, in this order
};

std::vector<AcceptedBlock> acceptedBlocks()
{
    // A full state with the given root name, loading 20, 2, 2, 0.
    const auto all = [] (const char* root)
    {
        return blockFromText (documentText (juce::String ("<") + root + ">"
                                            + "<PARAM id=\"INTENSITY\" value=\"20.0\"/><PARAM id=\"MODEL\" value=\"2.0\"/>"
                                            + "<PARAM id=\"QUALITY\" value=\"2.0\"/><PARAM id=\"AUTOGAIN\" value=\"0.0\"/>"
                                            + "</" + root + ">"));
    };

    const auto parameters = [] (const juce::String& content)
    { return blockFromText (documentText ("<Parameters>" + content + "</Parameters>")); };

    // The length claims far more text than the block holds; the block must load as if the length
    // matched the data.
    auto longerThanData = all ("Parameters");
    writeUint32 (longerThanData, 4, 0x7fffffffu);

    // Two documents back to back; the length covers only the first, so MODEL 3 in the second is
    // never read.
    auto cutAfterRoot = blockFromText (documentText ("<Parameters><PARAM id=\"INTENSITY\" value=\"20.0\"/></Parameters>") + "<Parameters><PARAM id=\"MODEL\" value=\"3.0\"/>");
    writeUint32 (cutAfterRoot, 4, (uint32_t) documentText ("<Parameters><PARAM id=\"INTENSITY\" value=\"20.0\"/></Parameters>").getNumBytesAsUTF8());

    // A parameter absent from the loaded state goes back to its default, not to the value it held:
    // the cut case expects 20, 0, 1, 0 from start values 50, 1, 0, 1.
    const Values allLoaded { 20.0f, 2.0f, 2.0f, 0.0f };

    // Worked values. Out of range, 150, 7, -3 and 4 are limited to 100, 3, 0 and 1. Off the grid,
    // 33.33, 1.6 and 0.2 snap to 33.3, 2 and 0. NaN falls back to the default (INTENSITY 50,
    // AUTOGAIN 0), while inf and -inf go to the range ends (MODEL 3, QUALITY 0).
    return {
        { "root in lower case", all ("parameters"), allLoaded, { "<parameters>", "</parameters>" } },
        { "root in capitals", all ("PARAMETERS"), allLoaded, { "<PARAMETERS>", "</PARAMETERS>" } },
        { "QUALITY missing",
          parameters ("<PARAM id=\"MODEL\" value=\"2.0\"/><PARAM id=\"INTENSITY\" value=\"20.0\"/><PARAM id=\"AUTOGAIN\" value=\"1.0\"/>"),
          { 20.0f, 2.0f, 1.0f, 1.0f },
          { "\"MODEL\" value=\"2.0\"", "\"INTENSITY\" value=\"20.0\"", "\"AUTOGAIN\" value=\"1.0\"", "<PARAM id=\"QUALITY\" value=\"1.0\"/></Parameters>" } },
        { "no PARAM at all", parameters ({}), { 50.0f, 0.0f, 1.0f, 0.0f }, { "\"AUTOGAIN\"", "\"INTENSITY\" value=\"50.0\"", "\"MODEL\"", "\"QUALITY\"" } },
        { "INTENSITY without a value, already at its default",
          parameters ("<PARAM id=\"INTENSITY\"/><PARAM id=\"MODEL\" value=\"1.0\"/><PARAM id=\"QUALITY\" value=\"0.0\"/><PARAM id=\"AUTOGAIN\" value=\"1.0\"/>"),
          startValues,
          { "<PARAM id=\"INTENSITY\" value=\"50.0\"/>" } },
        { "values out of range are limited",
          parameters ("<PARAM id=\"INTENSITY\" value=\"150\"/><PARAM id=\"MODEL\" value=\"7\"/><PARAM id=\"QUALITY\" value=\"-3\"/><PARAM id=\"AUTOGAIN\" value=\"4\"/>"),
          { 100.0f, 3.0f, 0.0f, 1.0f },
          { "\"INTENSITY\" value=\"100.0\"", "\"MODEL\" value=\"3.0\"" } },
        { "values off the grid are snapped",
          parameters ("<PARAM id=\"INTENSITY\" value=\"33.33\"/><PARAM id=\"MODEL\" value=\"1.6\"/><PARAM id=\"QUALITY\" value=\"0.2\"/><PARAM id=\"AUTOGAIN\" value=\"0.0\"/>"),
          { 33.3f, 2.0f, 0.0f, 0.0f },
          {} },
        { "values that are not finite numbers",
          parameters ("<PARAM id=\"INTENSITY\" value=\"nan\"/><PARAM id=\"MODEL\" value=\"inf\"/><PARAM id=\"QUALITY\" value=\"-inf\"/><PARAM id=\"AUTOGAIN\" value=\"NaN\"/>"),
          { 50.0f, 3.0f, 0.0f, 0.0f },
          { "\"INTENSITY\" value=\"50.0\"" } },
        { "exponents beyond any number",
          parameters ("<PARAM id=\"INTENSITY\" value=\"1e4000015250\"/><PARAM id=\"MODEL\" value=\"12e-0000000000000000001\"/>"
                      "<PARAM id=\"QUALITY\" value=\"-3E+99999999999999999999\"/><PARAM id=\"AUTOGAIN\" value=\"7e-99999999999\"/>"),
          { 100.0f, 1.0f, 0.0f, 0.0f },
          { "\"INTENSITY\" value=\"100.0\"" } },
        { "unknown elements and attributes are kept",
          parameters ("<PARAM id=\"INTENSITY\" value=\"20.0\" colour=\"green\"/><Extra note=\"kept\"/><PARAM id=\"MODEL\" value=\"2.0\"/>"
                      "<PARAM id=\"QUALITY\" value=\"2.0\"/><PARAM id=\"AUTOGAIN\" value=\"0.0\"/><PARAM id=\"SPEED\" value=\"9\"/>"),
          allLoaded,
          { "colour=\"green\"", "<Extra note=\"kept\"/>", "<PARAM id=\"SPEED\" value=\"9\"/>" } },
        { "comments and nested unknown elements",
          parameters ("<!-- saved by hand --><Extra><Deeper><Deepest x=\"a/>b\"/></Deeper></Extra><PARAM id=\"INTENSITY\" value=\"20.0\"/>"
                      "<PARAM id=\"MODEL\" value=\"2.0\"/><PARAM id=\"QUALITY\" value=\"2.0\"/><PARAM id=\"AUTOGAIN\" value=\"0.0\"/>"),
          allLoaded,
          { "<Extra><Deeper><Deepest x=\"a/&gt;b\"/></Deeper></Extra>" } },
        { "character references",
          parameters ("<PARAM id=\"INTENSITY\" value=\"&#50;&#x30;\" note=\"caf&#xe9;&#10;&#128512;\"/><PARAM id=\"MODEL\" value=\"2.0\"/>"
                      "<PARAM id=\"QUALITY\" value=\"2.0\"/><PARAM id=\"AUTOGAIN\" value=\"0.0\"/>"),
          allLoaded,
          {} },
        { "a parameter twice: the last one counts",
          parameters ("<PARAM id=\"INTENSITY\" value=\"nan\"/><PARAM id=\"INTENSITY\" value=\"20.0\"/><PARAM id=\"MODEL\" value=\"2.0\"/>"
                      "<PARAM id=\"QUALITY\" value=\"5\"/><PARAM id=\"QUALITY\" value=\"2.0\"/><PARAM id=\"AUTOGAIN\" value=\"0.0\"/>"),
          allLoaded,
          {} },
        { "the element's tag is not what finds it",
          parameters ("<Knob id=\"INTENSITY\" value=\"20.0\"/><PARAM id=\"MODEL\" value=\"2.0\"/><PARAM id=\"QUALITY\" value=\"2.0\"/><PARAM id=\"AUTOGAIN\" value=\"0.0\"/>"),
          allLoaded,
          { "<Knob id=\"INTENSITY\" value=\"20.0\"/>" } },
        { "length larger than the data", longerThanData, allLoaded, {} },
        { "the largest state text", stateOfTextLength (largestStateText), allLoaded, {} },
        { "length cutting off what follows the root", cutAfterRoot, { 20.0f, 0.0f, 1.0f, 0.0f }, {} },
    };
}

TEST (SavedState, AcceptedOddBlocksLoadWholeAndSaveAgain)
{
    for (const auto& accepted : acceptedBlocks())
    {
        SCOPED_TRACE (accepted.name);

        // A fresh processor per case, so no case's state leaks into the next.
        VardelleAudioProcessor processor;
        setValues (processor, startValues);
        save (processor); // a host has saved before: the state is up to date with the parameters

        CapturingLogger logger;
        // Attached after setValues and the first save, so it records only the load of this case.
        ChangeRecorder recorder (processor);
        load (processor, accepted.bytes);

        // Not even on the way there does a parameter pass through a value outside its range.
        for (auto heard : recorder.everythingHeard)
            EXPECT_TRUE (heard >= 0.0f && heard <= 1.0f) << "the host heard " << heard;

        // Compared on the raw scale, so limiting and snapping are checked in the parameters' own
        // units.
        expectValues (rawValues (processor), accepted.expected);
        EXPECT_TRUE (logger.lines.isEmpty()) << logger.lines.joinIntoString ("\n");

        // The next save holds every parameter with the value it now has ...
        const auto savedAgain = save (processor);
        // The processor's own output must parse as XML before its contents are checked.
        const auto xml = juce::parseXML (xmlText (savedAgain));
        ASSERT_NE (xml, nullptr);

        for (size_t i = 0; i < parameterIds.size(); ++i)
        {
            const juce::XmlElement* bound = nullptr; // the last element with the id is the one that counts

            for (auto* child : xml->getChildIterator())
                if (child->getStringAttribute ("id") == parameterIds[i])
                    bound = child;

            // Every parameter must appear in the next save, even one that was missing from the
            // loaded block.
            ASSERT_NE (bound, nullptr) << parameterIds[i];
            EXPECT_TRUE (bound->hasAttribute ("value")) << parameterIds[i];
            // The saved value must be the loaded value, not one left in the tree from before.
            EXPECT_NEAR ((float) bound->getDoubleAttribute ("value"), accepted.expected[i], 1.0e-4f) << parameterIds[i];
        }

        const auto text = xmlText (savedAgain);
        int position = 0;

        for (const auto& expectedPart : accepted.savedAgainContains)
        {
            // The search starts at the previous match, so parts out of order are not found.
            const auto found = text.indexOf (position, expectedPart);
            EXPECT_GE (found, 0) << "'" << expectedPart << "' (in this order) in " << text;
            // jmax keeps position where it was after a miss (-1), so one missing part doesn't
            // reset the order check.
            position = juce::jmax (position, found);
        }

        // ... and it is accepted again, by this instance and by a fresh one.
        setValues (processor, startValues);
        // Resetting to startValues first makes the reload move every parameter that differs.
        load (processor, savedAgain);
        expectValues (rawValues (processor), accepted.expected);

        // A fresh instance proves the saved block stands alone, without the state that made it.
        VardelleAudioProcessor other;
        load (other, savedAgain);
        expectValues (rawValues (other), accepted.expected);
    }
}

TEST (SavedState, StateTypeKeepsTheLoadedCaseAndStillAcceptsOthers)
{
    VardelleAudioProcessor processor;
    // The state tree keeps the root name exactly as loaded, here in lower case.
    load (processor, blockFromText (documentText ("<parameters><PARAM id=\"INTENSITY\" value=\"20.0\"/></parameters>")));
    EXPECT_EQ (processor.parameters.state.getType().toString(), "parameters");

    // A root in a different case is still accepted and replaces the stored type.
    load (processor, blockFromText (documentText ("<Parameters><PARAM id=\"INTENSITY\" value=\"70.0\"/></Parameters>")));
    EXPECT_EQ (rawValues (processor)[0], 70.0f);
    EXPECT_EQ (processor.parameters.state.getType().toString(), "Parameters");

    // Params is not a case variant of Parameters, so the block is rejected and INTENSITY keeps 70.
    load (processor, blockFromText (documentText ("<Params><PARAM id=\"INTENSITY\" value=\"10.0\"/></Params>")));
    EXPECT_EQ (rawValues (processor)[0], 70.0f);
}
