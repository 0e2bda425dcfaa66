#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace TestSupport
{
/** Runs JUCE's message loop until the condition holds or the time is up; false when it is up. */
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    return true;
}
} // namespace TestSupport
