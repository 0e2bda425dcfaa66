#include "HostDisplay.h"

// Xlib's macros (None, Bool, Status ...) stay in this file.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>
#include <set>

void ignoreXErrors()
{
    XSetErrorHandler ([] (Display*, XErrorEvent*)
                      { return 0; });
}

size_t coloursOnScreen (juce::Rectangle<int> area)
{
    std::unique_ptr<Display, int (*) (Display*)> display (XOpenDisplay (nullptr), &XCloseDisplay);

    if (display == nullptr || area.isEmpty())
        return 0;

    // XDestroyImage is a macro, not a function.
    const auto destroyImage = [] (XImage* i)
    { XDestroyImage (i); };
    std::unique_ptr<XImage, decltype (destroyImage)> image (XGetImage (display.get(),
                                                                       DefaultRootWindow (display.get()),
                                                                       area.getX(),
                                                                       area.getY(),
                                                                       (unsigned int) area.getWidth(),
                                                                       (unsigned int) area.getHeight(),
                                                                       AllPlanes,
                                                                       ZPixmap),
                                                            destroyImage);

    if (image == nullptr)
        return 0;

    std::set<unsigned long> colours;

    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
            colours.insert (XGetPixel (image.get(), x, y));

    return colours.size();
}
