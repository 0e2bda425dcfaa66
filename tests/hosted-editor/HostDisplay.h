#pragma once

#include <juce_graphics/juce_graphics.h>

/** What a DAW's own toolkit does for the plug-ins it hosts: X errors are ignored instead of
    ending the process (Xlib's default). JUCE installs its handler only in its own applications,
    and under Xvfb, with no window manager, the plug-in's window asks for atoms that don't exist.
*/
void ignoreXErrors();

/** How many different colours the X display shows in this area of the screen (0 when it can't
    be read): the editor's page, with its paper texture, shows thousands; an empty web view or an
    embedding with nothing in it, one or two.
*/
size_t coloursOnScreen (juce::Rectangle<int> area);
