// Choosing a screen's frame buffer config. Each glXGetFBConfigAttrib costs
// microseconds and an X screen under Mesa offers several hundred configs, of
// which most can never be chosen (no visual, not RGBA, pbuffer-only, no depth
// buffer) or never win (the other buffering, a caveat); so GLX is first
// asked, with glXChooseFBConfig, for the configs that pass the choice's hard
// rules and its leading ones (configFilters), and only those are read. What
// GLX sorts by is not used: the choice (PixelFormat.cpp) ranks the configs
// itself and breaks ties by config id, so the pre-filtered list and the whole
// table give the same config. Depends on Xlib, GLX and PixelFormat.h.
#include "host/x11/ScreenPixelFormat.h"

#include <dlfcn.h>

#include <string>
#include <vector>

namespace {

struct Reader {
    Display* display;
    int reads = 0;
    int operator()(GLXFBConfig c, int name) {
        int value = 0;
        ++reads;
        glXGetFBConfigAttrib(display, c, name, &value);
        return value;
    }
};

// What the choice needs of one config. One that the choice skips before it
// looks at anything else (no X visual, another visual than the window's, not
// RGBA, not drawable in a window, not on the main plane) is not read further.
// Configs that GLX pre-filtered pass those rules already; only their visual
// is checked.
FbConfigInfo readConfigInfo(Reader& attrib, GLXFBConfig c, unsigned long onVisual, bool preFiltered) {
    FbConfigInfo info;
    info.visualId = static_cast<unsigned long>(attrib(c, GLX_VISUAL_ID));
    if (info.visualId == 0 || (onVisual != 0 && info.visualId != onVisual)) return info;
    if (!preFiltered) {
        info.rgba = (attrib(c, GLX_RENDER_TYPE) & GLX_RGBA_BIT) != 0;
        if (!info.rgba) return info;
        info.windowCapable = (attrib(c, GLX_DRAWABLE_TYPE) & GLX_WINDOW_BIT) != 0;
        if (!info.windowCapable) return info;
        info.level = attrib(c, GLX_LEVEL);
        if (info.level != 0) return info;
    }
    info.doubleBuffer = attrib(c, GLX_DOUBLEBUFFER) != 0;
    info.colourBits = attrib(c, GLX_RED_SIZE) + attrib(c, GLX_GREEN_SIZE) + attrib(c, GLX_BLUE_SIZE);
    info.depthBits = attrib(c, GLX_DEPTH_SIZE);
    info.stencilBits = attrib(c, GLX_STENCIL_SIZE);
    info.samples = attrib(c, GLX_SAMPLES);
    const int caveat = attrib(c, GLX_CONFIG_CAVEAT);
    info.caveat = caveat == GLX_SLOW_CONFIG             ? FbConfigInfo::slow
                  : caveat == GLX_NON_CONFORMANT_CONFIG ? FbConfigInfo::nonConformant
                                                        : FbConfigInfo::none;
    info.id = attrib(c, GLX_FBCONFIG_ID);
    return info;
}

// The configs that pass the choice's hard rules and `filter`. Everything the
// choice does not rule on is left open (GLX_DONT_CARE) where GLX would
// otherwise hold it to a default; sizes not named default to "at least 0".
// GLX_LEVEL takes no GLX_DONT_CARE: its default, exactly 0, is the rule.
GLXFBConfig* filteredConfigs(Display* d, int screen, const ConfigFilter& filter, int* count) {
    const int buffering = filter.buffering == ConfigFilter::singleOnly   ? False
                          : filter.buffering == ConfigFilter::doubleOnly ? True
                                                                         : static_cast<int>(GLX_DONT_CARE);
    const int caveat = filter.noCaveatOnly ? GLX_NONE : static_cast<int>(GLX_DONT_CARE);
    const int criteria[] = {
        GLX_X_RENDERABLE,     True,
        GLX_RENDER_TYPE,      GLX_RGBA_BIT,
        GLX_DRAWABLE_TYPE,    GLX_WINDOW_BIT,
        GLX_DEPTH_SIZE,       filter.minimumDepthBits,
        GLX_DOUBLEBUFFER,     buffering,
        GLX_CONFIG_CAVEAT,    caveat,
        GLX_STEREO,           static_cast<int>(GLX_DONT_CARE),
        GLX_TRANSPARENT_TYPE, static_cast<int>(GLX_DONT_CARE),
        GLX_X_VISUAL_TYPE,    static_cast<int>(GLX_DONT_CARE),
        None,
    };
    *count = 0;
    return glXChooseFBConfig(d, screen, criteria, count);
}

// The best of `count` configs, read as `preFiltered` says; -1 for none.
int chooseAmong(Reader& attrib, GLXFBConfig* configs, int count, const ScreenPixelFormat& format,
                bool preFiltered, std::vector<FbConfigInfo>* infos) {
    infos->clear();
    infos->reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        infos->push_back(readConfigInfo(attrib, configs[i], format.onVisual, preFiltered));
    }
    return choosePixelFormatConfig(format.request, *infos, format.onVisual,
                                   DefaultDepth(format.display, format.screen), format.secondBuffer);
}

}  // namespace

ScreenPixelFormat chooseScreenPixelFormat(Display* display, int screen, const std::uint32_t* attributes,
                                          bool secondBuffer, unsigned long visualId, ConfigRead read) {
    ScreenPixelFormat format;
    format.display = display;
    format.screen = screen;
    format.request = readPixelFormatAttributes(attributes);
    format.secondBuffer = secondBuffer;
    format.onVisual = visualId;
    int errorBase = 0, eventBase = 0;
    format.glx = glXQueryExtension(display, &errorBase, &eventBase) != 0;
    if (!format.glx) {
        XSync(display, False);  // a lost server is noticed here, and said as such
        return format;
    }

    Reader attrib{display};
    std::vector<FbConfigInfo> infos;
    auto take = [&](GLXFBConfig* configs, int count, bool preFiltered) {
        const int index = chooseAmong(attrib, configs, count, format, preFiltered, &infos);
        format.configsRead += count;
        if (index >= 0) {
            const FbConfigInfo& chosen = infos[static_cast<std::size_t>(index)];
            format.config = configs[index];
            format.configId = chosen.id;
            format.visualId = chosen.visualId;
            format.configDouble = chosen.doubleBuffer;
        }
        XFree(configs);
    };
    bool listed = false, tableRead = false;
    dlerror();  // the GL driver loads at the first call that lists configs
    if (read == ConfigRead::preFiltered) {
        for (const ConfigFilter& filter : configFilters(format.request, visualId, secondBuffer)) {
            int count = 0;
            GLXFBConfig* configs = filteredConfigs(display, screen, filter, &count);
            if (configs == nullptr) continue;
            tableRead = true;
            listed = listed || count > 0;
            take(configs, count, true);
            if (format.config != nullptr) break;
        }
    }
    // The whole table: asked for, or a server that let nothing through even
    // on the hard rules alone (one that does not take the criteria).
    if (!listed) {
        int count = 0;
        GLXFBConfig* configs = glXGetFBConfigs(display, screen, &count);
        tableRead = tableRead || configs != nullptr;
        if (configs != nullptr) take(configs, count, false);
    }
    if (!tableRead) {
        // Nothing listed at all: the GL driver could not be loaded (the
        // dynamic loader says why: "Too many open files", say), or GLX
        // could not read the table.
        const char* why = dlerror();
        format.unreadable = why ? std::string("cannot load the GL driver: ") + why
                                : "cannot read the frame buffer configs of screen " + std::to_string(screen);
    }
    format.attributeReads = attrib.reads;
    // GLX finds nothing on a connection whose server has gone: the round
    // trip lets Xlib notice, and the lost-server handler ends the process.
    if (format.config == nullptr) XSync(display, False);
    return format;
}

bool screenPixelFormatFits(const ScreenPixelFormat& format, Display* display, int screen, unsigned long visualId,
                           const PixelFormatRequest& request) {
    if (format.display != display || format.screen != screen || format.request != request) return false;
    return (format.config != nullptr && format.visualId == visualId) || format.onVisual == visualId;
}
