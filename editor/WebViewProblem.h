#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

/** Why a web view shows no page, in words for the user: what is missing, then what mends it. */
struct WebViewProblem
{
    juce::String whatIsMissing;
    juce::String remedy;

    bool exists() const { return whatIsMissing.isNotEmpty(); }
};

/** The reason this web view could not start its browser, or an empty problem when it runs (and
    always on platforms whose browser runs in the host's own process).
*/
WebViewProblem findWebViewProblem (const juce::WebBrowserComponent& webView);
