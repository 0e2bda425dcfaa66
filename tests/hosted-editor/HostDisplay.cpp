/*
 * Reads pixels back from the X display and judges them, so tests can tell what a window really
 * shows. screenImage opens its own display connection for each call and copies an area of the root
 * window into an RGB image. coloursIn and showsThePage then inspect that image. ignoreXErrors
 * replaces Xlib's error handler for the whole process from then on.
 */
#include "HostDisplay.h"

// Xlib's macros (None, Bool, Status ...) stay in this file.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>
#include <set>

void ignoreXErrors()
{
    // Returning 0 for every error lets Xlib carry on instead of ending the process.
    XSetErrorHandler ([] (Display*, XErrorEvent*)
                      { return 0; });
}

juce::Image screenImage (juce::Rectangle<int> area)
{
    // The unique_ptr closes this connection on every return path, including the early ones below.
    std::unique_ptr<Display, int (*) (Display*)> display (XOpenDisplay (nullptr), &XCloseDisplay);

    if (display == nullptr || area.isEmpty())
        return {};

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
        return {};

    juce::Image result (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    const juce::Image::BitmapData pixels (result, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < area.getHeight(); ++y)
    {
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const auto pixel = XGetPixel (image.get(), x, y);
            // Red is taken from bits 16–23, green from 8–15 and blue from 0–7, so pixel 0x336699
            // becomes red 0x33, green 0x66, blue 0x99.
            pixels.setPixelColour (x, y, juce::Colour ((juce::uint8) ((pixel & image->red_mask) >> 16), (juce::uint8) ((pixel & image->green_mask) >> 8), (juce::uint8) (pixel & image->blue_mask)));
        }
    }

    return result;
}

size_t coloursIn (const juce::Image& image)
{
    // Only distinct ARGB values are kept, so a uniform 100x100 image counts 1.
    std::set<juce::uint32> colours;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            colours.insert (image.getPixelAt (x, y).getARGB());

    return colours.size();
}

namespace
{
// The share of pixels in this part of the image that have the paper's warm, light colour.
float shareOfPaper (const juce::Image& image, juce::Rectangle<int> area)
{
    // An area wholly outside the image becomes empty and yields 0 instead of dividing by zero.
    area = area.getIntersection (image.getBounds());
    int paper = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            // For example, (200,180,140) counts, (100,180,140) fails on red, and (150,150,160)
            // fails red >= blue.
            paper += c.getRed() >= 150 && c.getGreen() >= 120 && c.getBlue() >= 80 && c.getRed() >= c.getBlue() ? 1 : 0;
        }
    }

    return area.isEmpty() ? 0.0f : (float) paper / (float) (area.getWidth() * area.getHeight());
}
} // namespace

bool showsThePage (const juce::Image& image)
{
    if (! image.isValid())
        return false;

    // The image passes only when more than half its pixels are paper-coloured and it holds more
    // than 500 distinct colours.
    return shareOfPaper (image, image.getBounds()) > 0.5f && coloursIn (image) > 500;
}
