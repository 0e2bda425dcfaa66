#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

// Processors, parameters and editors expect JUCE's message manager to exist.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
