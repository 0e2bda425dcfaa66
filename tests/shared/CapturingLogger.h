#pragma once

#include <juce_core/juce_core.h>

namespace TestSupport
{
/** Collects what is written to JUCE's logger while it is alive. */
struct CapturingLogger final : public juce::Logger
{
    CapturingLogger() { juce::Logger::setCurrentLogger (this); }
    ~CapturingLogger() override { juce::Logger::setCurrentLogger (nullptr); }

    void logMessage (const juce::String& message) override { lines.add (message); }

    juce::StringArray lines;
};
} // namespace TestSupport
