// Compile-time traps for the simulation: it never sleeps, never blocks and
// never talks to X11 or GLX. Include this last in every sim source file, after
// the system headers, so only our own code trips the poison; the build
// checks that it comes last (cmake/TrapsLast.cmake), and keeps X11 and GLX
// headers out however they are included (cmake/Nets.cmake).
#pragma once

#if defined(X_PROTOCOL) || defined(_X11_XLIB_H_) || defined(GLX_H) || defined(__glx_h__)
#error "sim/ must not include X11 or GLX headers"
#endif

#pragma GCC poison sleep usleep nanosleep clock_nanosleep sleep_for sleep_until
#pragma GCC poison XOpenDisplay XNextEvent XFlush XSync glXMakeCurrent glXSwapBuffers glXCreateContext
