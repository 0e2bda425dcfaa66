#pragma once

#include <juce_graphics/juce_graphics.h>

/** What a DAW's own toolkit does for the plug-ins it hosts: X errors are ignored instead of
    ending the process (Xlib's default). JUCE installs its handler only in its own applications,
    and under Xvfb, with no window manager, the plug-in's window asks for atoms that don't exist.
*/
void ignoreXErrors();

/** What the X display shows in this area of the screen, or an invalid image when it can't be read. */
juce::Image screenImage (juce::Rectangle<int> area);

/** How many different colours the image holds: an empty web view or an embedding with nothing in
    it shows one or two, the editor's message a few dozen.
*/
size_t coloursIn (const juce::Image& image);

/** True when the image shows the editor's page with its pictures loaded: the paper texture
    behind most of it, in thousands of colours. A page whose pictures did not load shows its
    black background instead, with only the controls drawn over it, and passes a count of
    colours alone.
*/
bool showsThePage (const juce::Image& image);
