#include "editor/PluginEditor.h"

#include "editor/ResourceProvider.h"

#include <iostream>

VardelleAudioProcessorEditor::VardelleAudioProcessorEditor (VardelleAudioProcessor& p)
    : AudioProcessorEditor (p)
    , processorRef (p)
{
    intensityRelay = std::make_unique<juce::WebSliderRelay> (Vardelle::ParameterIds::intensity);
    modelRelay = std::make_unique<juce::WebSliderRelay> (Vardelle::ParameterIds::model);
    qualityRelay = std::make_unique<juce::WebSliderRelay> (Vardelle::ParameterIds::quality);
    autoGainRelay = std::make_unique<juce::WebToggleButtonRelay> (Vardelle::ParameterIds::autoGain);

    // The WebView2 settings only matter on Windows; elsewhere JUCE picks the platform's web view.
    webView = std::make_unique<juce::WebBrowserComponent> (
        juce::WebBrowserComponent::Options {}
            .withBackend (juce::WebBrowserComponent::Options::Backend::webview2)
            .withWinWebView2Options (juce::WebBrowserComponent::Options::WinWebView2 {}
                                         .withUserDataFolder (juce::File::getSpecialLocation (juce::File::tempDirectory)))
            .withNativeIntegrationEnabled()
            .withResourceProvider (resourceProvider)
            .withOptionsFrom (*intensityRelay)
            .withOptionsFrom (*modelRelay)
            .withOptionsFrom (*qualityRelay)
            .withOptionsFrom (*autoGainRelay));

    // The attachments send the current values now, before the page exists; the page asks
    // for them again once it has loaded.
    auto& parameters = processorRef.parameters;
    intensityAttachment = std::make_unique<juce::WebSliderParameterAttachment> (*parameters.getParameter (Vardelle::ParameterIds::intensity), *intensityRelay, nullptr);
    modelAttachment = std::make_unique<juce::WebSliderParameterAttachment> (*parameters.getParameter (Vardelle::ParameterIds::model), *modelRelay, nullptr);
    qualityAttachment = std::make_unique<juce::WebSliderParameterAttachment> (*parameters.getParameter (Vardelle::ParameterIds::quality), *qualityRelay, nullptr);
    autoGainAttachment = std::make_unique<juce::WebToggleButtonParameterAttachment> (*parameters.getParameter (Vardelle::ParameterIds::autoGain), *autoGainRelay, nullptr);

    // A web view whose browser could not start stays blank: the editor says why in its place, and
    // once on standard error for a host's log.
    webViewProblem = findWebViewProblem (*webView);

    if (webViewProblem.exists())
    {
        addChildComponent (*webView);
        std::cerr << ("Vardelle: " + webViewProblem.whatIsMissing + " " + webViewProblem.remedy + "\n").toStdString() << std::flush;
    }
    else
    {
        addAndMakeVisible (*webView);
    }

    webView->goToURL (juce::WebBrowserComponent::getResourceProviderRoot());

    setSize (editorWidth, editorHeight);
    startTimer (levelTimerIntervalMs);
}

VardelleAudioProcessorEditor::~VardelleAudioProcessorEditor()
{
    // The timer uses the web view, which the members' destruction removes.
    stopTimer();
}

void VardelleAudioProcessorEditor::paint (juce::Graphics& g)
{
    // Otherwise the web view covers the whole editor.
    if (! webViewProblem.exists())
        return;

    g.fillAll (juce::Colours::white);
    g.setColour (juce::Colours::black);
    g.setFont (juce::FontOptions (16.0f));
    g.drawFittedText (webViewProblem.whatIsMissing + "\n" + webViewProblem.remedy, getLocalBounds().reduced (32), juce::Justification::centred, 8);
}

void VardelleAudioProcessorEditor::resized()
{
    webView->setBounds (0, 0, getWidth(), getHeight());
}

void VardelleAudioProcessorEditor::timerCallback()
{
    // Both levels are taken before either is sent; the page reads them as numbers in dB.
    const auto inputLevel = processorRef.inputLevelDb.load (std::memory_order_relaxed);
    const auto outputLevel = processorRef.outputLevelDb.load (std::memory_order_relaxed);

    webView->emitEventIfBrowserIsVisible (juce::Identifier ("inputLevel"), juce::var (static_cast<double> (inputLevel)));
    webView->emitEventIfBrowserIsVisible (juce::Identifier ("outputLevel"), juce::var (static_cast<double> (outputLevel)));
}
