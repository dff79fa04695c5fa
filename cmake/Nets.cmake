# The nets the build casts over the libraries, each a check that fails the
# build (tests/nets plants a fault for each and sees it caught):
# - the libraries that know no window system compile with, in front of their
#   include path, a folder in which every X11, XCB, GLX, EGL and Wayland
#   header of the system stands as a header that stops the compile: whatever
#   brings one in, in any order, directly or through another header, fails to
#   build and names it (the in-source traps, sim/SimTraps.h and
#   host/view/NoX11.h, see only the headers included before them);
# - each form of the saver sees none of the other's headers: the X11 form's
#   libraries compile with a folder in front in which every header of
#   host/wayland/ stops the compile, and the Wayland form's with one in which
#   every header of host/x11/ does (what both use lives in host/saver/);
# - each source of a trapped folder includes its trap last (TrapsLast.cmake);
# - frame code calls GL only through the frame's table (FrameGLCalls.cmake,
#   on the object files).
# Included from the top CMakeLists.txt once every library target exists.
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
           "// Stands in for <${header}> in the libraries that know no window system.\n${stop} (cmake/Nets.cmake)\"\n")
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

# The libraries that know no window system.
set(VELSTRADE_NO_WINDOW_SYSTEM_LIBRARIES velstrade_draw velstrade_traffic velstrade_sim velstrade_host_view
    velstrade_host_engine velstrade_pixel_format velstrade_monitor_layout velstrade_rasteriser_threads
    velstrade_x11_target_size velstrade_png_writer velstrade_host_saver velstrade_stats_report
    velstrade_wayland_surface velstrade_host_power)
foreach(library IN LISTS VELSTRADE_NO_WINDOW_SYSTEM_LIBRARIES)
  velstrade_no_window_system(${library})
endforeach()
# Each form's libraries, and the folder of the other form they may not see.
set(VELSTRADE_FORM_LIBRARIES
    "x11|wayland|velstrade_host_x11,velstrade_pixel_format,velstrade_monitor_layout,velstrade_x11_target_size"
    "wayland|x11|velstrade_host_wayland,velstrade_wayland_target,velstrade_wayland_surface")
foreach(row IN LISTS VELSTRADE_FORM_LIBRARIES)
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 form)
  list(GET row 1 other)
  list(GET row 2 libraries)
  string(REPLACE "," ";" libraries "${libraries}")
  set(shadow ${PROJECT_BINARY_DIR}/not-${other}-form)
  file(GLOB headers RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/host/${other}/*.h)
  foreach(header IN LISTS headers)
    file(CONFIGURE OUTPUT ${shadow}/${header} CONTENT
         "// Stands in for ${header} in the ${form} form.\n#error \"${header} included in the ${form} form: what both forms use goes in host/saver/ (cmake/Nets.cmake)\"\n")
  endforeach()
  foreach(library IN LISTS libraries)
    target_include_directories(${library} BEFORE PRIVATE ${shadow})
  endforeach()
endforeach()
# The in-source traps stand last in each source of their folders
# (cmake/TrapsLast.cmake).
set(VELSTRADE_TRAPPED_FOLDERS "sim|SimTraps.h" "host/view|NoX11.h" "host/engine|NoX11.h")
set(trapped_sources)
foreach(check IN LISTS VELSTRADE_TRAPPED_FOLDERS)
  string(REGEX REPLACE "[|].*" "" folder "${check}")
  file(GLOB folder_sources ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
  list(APPEND trapped_sources ${folder_sources})
endforeach()
list(JOIN VELSTRADE_TRAPPED_FOLDERS "$<SEMICOLON>" trapped_folders)
add_custom_command(OUTPUT traps_last.checked
  COMMAND ${CMAKE_COMMAND} -DCHECKS=${trapped_folders} -DROOT=${PROJECT_SOURCE_DIR}
          -DSTAMP=${PROJECT_BINARY_DIR}/traps_last.checked -P ${PROJECT_SOURCE_DIR}/cmake/TrapsLast.cmake
  DEPENDS ${trapped_sources} ${PROJECT_SOURCE_DIR}/cmake/TrapsLast.cmake
  COMMENT "Checking that each trapped source includes its trap last"
  VERBATIM)
add_custom_target(traps_last ALL DEPENDS traps_last.checked)
# Frame code calls GL only through the frame's table (draw/GLCalls.h), apart
# from a short list of calls outside any frame: checked on the object files
# whenever they are built (cmake/FrameGLCalls.cmake).
set(VELSTRADE_FRAME_CODE_LIBRARIES velstrade_draw velstrade_traffic velstrade_sim velstrade_host_view
    velstrade_host_engine)
set(frame_code_archives)
foreach(library IN LISTS VELSTRADE_FRAME_CODE_LIBRARIES)
  list(APPEND frame_code_archives $<TARGET_FILE:${library}>)
endforeach()
list(JOIN frame_code_archives "$<SEMICOLON>" frame_code_archives)
add_custom_command(OUTPUT frame_gl_calls.checked
  COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DTABLE=${PROJECT_SOURCE_DIR}/draw/GLCalls.h
          -DARCHIVES=${frame_code_archives} -DSTAMP=${PROJECT_BINARY_DIR}/frame_gl_calls.checked
          -P ${PROJECT_SOURCE_DIR}/cmake/FrameGLCalls.cmake
  DEPENDS ${VELSTRADE_FRAME_CODE_LIBRARIES} ${PROJECT_SOURCE_DIR}/cmake/FrameGLCalls.cmake
          ${PROJECT_SOURCE_DIR}/draw/GLCalls.h
  COMMENT "Checking the GL calls of frame code against the frame's table"
  VERBATIM)
add_custom_target(frame_gl_calls ALL DEPENDS frame_gl_calls.checked)
