// The pixel format of one X screen: the frame buffer config that the saver's
// attribute list gets there, chosen once by the X11 host before the windows
// of that screen are made, and handed to each of them (X11ViewWindow), which
// answers the view's pixel format request with it. Depends on Xlib, GLX and
// the pure choice rules (PixelFormat.h).
#pragma once

#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <string>

#include "host/x11/PixelFormat.h"

struct ScreenPixelFormat {
    Display* display = nullptr;
    int screen = -1;
    PixelFormatRequest request;    // what it was chosen for
    bool secondBuffer = false;     // prefer a double-buffered config: -db, or damage boxes to present
    bool swapsWhole = false;       // -db: a back buffer that cannot present boxes is swapped in whole
    unsigned long onVisual = 0;    // the visual it had to be on; 0: any
    bool glx = false;              // the display has the GLX extension
    GLXFBConfig config = nullptr;  // null: no config fits
    int configId = 0;              // GLX_FBCONFIG_ID
    unsigned long visualId = 0;    // the config's X visual
    bool configDouble = false;     // the config has a back buffer
    int configsRead = 0;           // configs whose attributes were read
    int attributeReads = 0;        // glXGetFBConfigAttrib calls made
    std::string unreadable;        // no configs could be read at all: why (the GL driver's reason)
};

// How the configs are found. `preFiltered` asks GLX for those that can be
// chosen at all (RGBA, drawable in a window, on an X visual, on the main
// plane, with the depth buffer the minimum policy asks for) and reads only
// those; when the server answers the criteria with nothing, it reads the
// whole table after all. `wholeTable` reads every config the screen has:
// the reference the pre-filter is compared with.
enum class ConfigRead { preFiltered, wholeTable };

// The best config on `screen` for the attribute list. `visualId` is the
// visual of the window it is for (the root, a window given by id); 0 for a
// window not made yet, which is then made on the config's visual.
ScreenPixelFormat chooseScreenPixelFormat(Display* display, int screen, const std::uint32_t* attributes,
                                          bool secondBuffer, unsigned long visualId = 0,
                                          ConfigRead read = ConfigRead::preFiltered);

// Whether `format` answers a request for `request` by a window on `screen`
// with visual `visualId`: chosen there for the same request, and either on
// that visual or chosen for it (and then perhaps empty).
bool screenPixelFormatFits(const ScreenPixelFormat& format, Display* display, int screen, unsigned long visualId,
                           const PixelFormatRequest& request);
