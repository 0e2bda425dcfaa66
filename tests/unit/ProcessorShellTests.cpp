/*
 * Checks the processor's fixed host-facing answers, its program handling, its buses and its
 * parameter layout against hard-coded expectations. Each test builds a fresh
 * VardelleAudioProcessor without preparing it, so the values seen are those straight after
 * construction. The expectedParameters table must match the processor's parameter list index by
 * index, and each row carries everything compared for one parameter. The layout tests then push
 * normalised values through setValueNotifyingHost and read back the raw value and text that the
 * parameter state holds.
 */
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
// One row per parameter: defaultNormalised is the 0..1 value the host sees, defaultRaw the value
// in the parameter's own units, and defaultText what getText gives at the default.
struct ParameterExpectation
{
    const char* id;
    const char* name;
    const char* label;
    float defaultNormalised;
    float defaultRaw;
    int numSteps;
    bool discrete;
    bool boolean;
    const char* defaultText;
};

// Row order is the order in which the processor must list its parameters. Quality's three choices
// 0, 1 and 2 map to 0, 0.5 and 1, so MID is 0.5; intensity's 50 out of 0..100 is likewise 0.5;
// model has four choices, and MAGNETIC at index 0 is 0.
const ParameterExpectation expectedParameters[] {
    { Vardelle::ParameterIds::intensity, "Intensity", "%", 0.5f, 50.0f, juce::AudioProcessor::getDefaultNumParameterSteps(), false, false, "50.0" },
    { Vardelle::ParameterIds::model, "Model", "", 0.0f, 0.0f, 4, true, false, "MAGNETIC" },
    { Vardelle::ParameterIds::quality, "Quality", "", 0.5f, 1.0f, 3, true, false, "MID" },
    { Vardelle::ParameterIds::autoGain, "Auto Gain", "", 0.0f, 0.0f, 2, true, true, "Off" },
};
} // namespace

TEST (ProcessorShell, FixedAnswers)
{
    VardelleAudioProcessor processor;

    EXPECT_EQ (processor.getName(), "Vardelle");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    // Null means the processor exposes no bypass parameter of its own.
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
}

TEST (ProcessorShell, OneProgramWhateverTheIndex)
{
    VardelleAudioProcessor processor;

    EXPECT_EQ (processor.getNumPrograms(), 1);
    // Asking for program 3 still leaves the current program at 0, and the rename has no effect, as
    // the names checked below show.
    processor.setCurrentProgram (3);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    processor.changeProgramName (0, "Renamed");

    // Indices outside the single program, a negative one included, still give the one name.
    for (auto index : { -1, 0, 7 })
        EXPECT_EQ (processor.getProgramName (index), "Default") << "index " << index;
}

TEST (ProcessorShell, StereoInputAndOutputBuses)
{
    VardelleAudioProcessor processor;

    // ASSERT rather than EXPECT because getBus below is dereferenced straight away and would be
    // null if a bus were missing.
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);

    for (auto isInput : { true, false })
    {
        auto* bus = processor.getBus (isInput, 0);
        EXPECT_EQ (bus->getName(), isInput ? "Input" : "Output");
        EXPECT_EQ (bus->getCurrentLayout(), juce::AudioChannelSet::stereo());
        EXPECT_TRUE (bus->isEnabledByDefault());
    }
}

TEST (ProcessorShell, UnpreparedInstanceReportsRestValues)
{
    VardelleAudioProcessor processor;

    EXPECT_EQ (processor.getLatencySamples(), 0);
    // Both levels start at -100 dB before any block has been processed.
    EXPECT_EQ (processor.inputLevelDb.load(), -100.0f);
    EXPECT_EQ (processor.outputLevelDb.load(), -100.0f);
}

//==============================================================================
TEST (ParameterLayout, FourParametersInOrderWithTheirDefaults)
{
    VardelleAudioProcessor processor;
    const auto& parameters = processor.getParameters();

    // Stops the test if the counts differ, since the loop indexes expectedParameters with the
    // processor's own indices.
    ASSERT_EQ (parameters.size(), (int) std::size (expectedParameters));

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& expected = expectedParameters[i];
        SCOPED_TRACE (expected.id);

        // Every parameter must be a ranged parameter, or the checks that follow cannot be made;
        // ASSERT ends this case on a null cast.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (parameter, nullptr);

        EXPECT_EQ (parameter->getParameterID(), expected.id);
        EXPECT_EQ (parameter->getVersionHint(), 1);
        EXPECT_EQ (parameter->getName (64), expected.name);
        EXPECT_EQ (parameter->getLabel(), expected.label);
        EXPECT_FLOAT_EQ (parameter->getDefaultValue(), expected.defaultNormalised);
        // The current value equals the default, so construction leaves each parameter at its
        // default.
        EXPECT_FLOAT_EQ (parameter->getValue(), expected.defaultNormalised);
        EXPECT_EQ (parameter->getNumSteps(), expected.numSteps);
        EXPECT_EQ (parameter->isDiscrete(), expected.discrete);
        EXPECT_EQ (parameter->isBoolean(), expected.boolean);
        EXPECT_TRUE (parameter->isAutomatable());
        EXPECT_FALSE (parameter->isMetaParameter());
        EXPECT_EQ (parameter->getText (parameter->getDefaultValue(), 64), expected.defaultText);
        // The raw value from the parameter state must equal the row's value in units, and looking
        // the ID up must give the very object in the list.
        EXPECT_EQ (processor.parameters.getRawParameterValue (expected.id)->load(), expected.defaultRaw);
        EXPECT_EQ (processor.parameters.getParameter (expected.id), parameter);
    }
}

TEST (ParameterLayout, IntensityRangeIsTheTenthPercentGrid)
{
    const auto range = VardelleAudioProcessor().parameters.getParameterRange (Vardelle::ParameterIds::intensity);

    EXPECT_EQ (range.start, 0.0f);
    EXPECT_EQ (range.end, 100.0f);
    // A 0.1 interval snaps intensity to tenths of a percent; a skew of 1 keeps the mapping linear.
    EXPECT_EQ (range.interval, 0.1f);
    EXPECT_EQ (range.skew, 1.0f);
    EXPECT_FALSE (range.symmetricSkew);
}

TEST (ParameterLayout, NormalisedValuesBecomeRawValuesOnTheGrid)
{
    struct Case
    {
        const char* id;
        float normalised;
        float expectedRaw;
        const char* expectedText;
    };

    // A normalised third of intensity is 33.33, snapped to 33.3 by the grid. Model's four choices
    // span 0..3, so 0.4 gives 1.2, which rounds to 1, TUBE. Auto gain turns on at 0.5, so 0.49 is
    // still Off.
    const Case cases[] {
        { Vardelle::ParameterIds::intensity, 1.0f / 3.0f, 33.3f, "33.3" },
        { Vardelle::ParameterIds::intensity, 1.0f, 100.0f, "100.0" },
        { Vardelle::ParameterIds::model, 0.4f, 1.0f, "TUBE" },
        { Vardelle::ParameterIds::model, 1.0f, 3.0f, "DIODE" },
        { Vardelle::ParameterIds::quality, 0.0f, 0.0f, "LOW" },
        { Vardelle::ParameterIds::quality, 1.0f, 2.0f, "HIGH" },
        { Vardelle::ParameterIds::autoGain, 0.5f, 1.0f, "On" },
        { Vardelle::ParameterIds::autoGain, 0.49f, 0.0f, "Off" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " at " + juce::String (c.normalised));

        // A fresh processor per case keeps one case's value from carrying into the next.
        VardelleAudioProcessor processor;
        auto* parameter = processor.parameters.getParameter (c.id);
        parameter->setValueNotifyingHost (c.normalised);

        EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue (c.id)->load(), c.expectedRaw);
        EXPECT_EQ (parameter->getCurrentValueAsText(), c.expectedText);
    }
}
