#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <optional>

/** Answers the web view's request for a path below the resource root with the compiled-in
    file that lives there, or with nothing for any other path (which is logged).

    Every answer owns a fresh copy of the file's bytes.
*/
std::optional<juce::WebBrowserComponent::Resource> provideResource (const juce::String& path);

/** Makes a resource record holding a copy of the given bytes and the MIME type. */
juce::WebBrowserComponent::Resource resourceFromData (const void* data, int size, const char* mimeType);

/** The callable that the editor hands to its web view: forwards to provideResource. */
std::optional<juce::WebBrowserComponent::Resource> resourceProvider (const juce::String& path);
