// A compile-time trap for the parts of the host that know no window system:
// the toolkit stand-in, the saver's view, the null host and the engine loop.
// Include it last in each of their source files, after the system headers,
// so only our own code trips it; the build checks that it comes last
// (cmake/TrapsLast.cmake), and keeps X11 and GLX headers out however they are
// included (cmake/Nets.cmake). X11 and GLX live in host/x11.
#pragma once

#if defined(X_PROTOCOL) || defined(_X11_XLIB_H_) || defined(GLX_H) || defined(__glx_h__)
#error "host/view and host/engine must not include X11 or GLX headers"
#endif

#pragma GCC poison XOpenDisplay XNextEvent XPending XFlush XSync glXMakeCurrent glXSwapBuffers glXCreateContext
