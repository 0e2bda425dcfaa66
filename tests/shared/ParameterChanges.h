#pragma once

#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

namespace TestSupport
{
/** Sets a parameter by its plain value, as host automation or the editor would. */
inline void setParameter (VardelleAudioProcessor& processor, const juce::String& id, float plainValue)
{
    auto* parameter = processor.parameters.getParameter (id);

    if (parameter == nullptr)
    {
        ADD_FAILURE() << "the processor has no parameter " << id.toStdString();
        return;
    }

    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}
} // namespace TestSupport
