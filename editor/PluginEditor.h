#pragma once

#include "editor/WebViewProblem.h"
#include "processor/PluginProcessor.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

/** The plug-in's editor window: a web view showing the compiled-in page, bound to the four
    parameters through relays and attachments, with a timer that feeds the page's level meters.
    Where the web view can't start its browser, the editor shows why in its place.
*/
class VardelleAudioProcessorEditor final : public juce::AudioProcessorEditor
    , private juce::Timer
{
public:
    explicit VardelleAudioProcessorEditor (VardelleAudioProcessor&);
    ~VardelleAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int editorWidth = 600;
    static constexpr int editorHeight = 450;
    static constexpr int levelTimerIntervalMs = 33;

private:
    void timerCallback() override;

    friend struct VardelleEditorTestAccess;

    VardelleAudioProcessor& processorRef;

    // Declaration order matters: members go in reverse, so the attachments leave their relays
    // before the web view goes, and the web view tells the relays it is gone while they exist.
    std::unique_ptr<juce::WebSliderRelay> intensityRelay;
    std::unique_ptr<juce::WebSliderRelay> modelRelay;
    std::unique_ptr<juce::WebSliderRelay> qualityRelay;
    std::unique_ptr<juce::WebToggleButtonRelay> autoGainRelay;

    std::unique_ptr<juce::WebBrowserComponent> webView;

    std::unique_ptr<juce::WebSliderParameterAttachment> intensityAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> modelAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> qualityAttachment;
    std::unique_ptr<juce::WebToggleButtonParameterAttachment> autoGainAttachment;

    // Why the web view shows no page; empty while it runs.
    WebViewProblem webViewProblem;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VardelleAudioProcessorEditor)
};
