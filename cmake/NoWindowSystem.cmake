# A compile-time trap for the folders that know no window system (draw,
# traffic, sim, host/view, host/engine): in front of their include path, a
# folder in which every X11, XCB, GLX, EGL and Wayland header of the system
# stands as a header that stops the compile. Whatever brings one in, in any
# order, directly or through another header, fails to build and names it.
# The in-source traps (sim/SimTraps.h, host/view/NoX11.h) only see headers
# included before them; this sees every one. Depends on the X11 and GL
# include folders CMake finds.
find_package(X11 REQUIRED)

set(VELSTRADE_NO_WINDOW_SYSTEM_DIR ${PROJECT_BINARY_DIR}/no-window-system)

function(velstrade_shadow_window_system_headers)
  set(roots ${X11_INCLUDE_DIR} ${OPENGL_INCLUDE_DIR} ${OPENGL_GLX_INCLUDE_DIR})
  list(REMOVE_DUPLICATES roots)
  set(count 0)
  foreach(root IN LISTS roots)
    file(GLOB_RECURSE headers RELATIVE ${root} LIST_DIRECTORIES false
         ${root}/X11/* ${root}/xcb/* ${root}/GL/glx*.h ${root}/EGL/* ${root}/wayland-*.h)
    foreach(header IN LISTS headers)
      # Written only when it changes, so a new configure rebuilds nothing.
      set(stop "#error \"<${header}> included in a library that knows no window system")
      file(CONFIGURE OUTPUT ${VELSTRADE_NO_WINDOW_SYSTEM_DIR}/${header} CONTENT
           "// Stands in for <${header}> in the libraries that know no window system.\n${stop} (cmake/NoWindowSystem.cmake)\"\n")
      math(EXPR count "${count} + 1")
    endforeach()
  endforeach()
  if(count EQUAL 0)
    message(FATAL_ERROR "No X11 headers found under ${roots} to keep out of the drawing and the simulation")
  endif()
endfunction()
velstrade_shadow_window_system_headers()

# Puts the trap in front of `target`'s own include path.
function(velstrade_no_window_system target)
  target_include_directories(${target} BEFORE PRIVATE ${VELSTRADE_NO_WINDOW_SYSTEM_DIR})
endfunction()
