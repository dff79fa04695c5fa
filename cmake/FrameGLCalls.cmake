# The GL and GLUT a frame may call, as a closed list, checked on the object
# files: every gl*, glu*, glut* (and glX*, X*) symbol an object of the
# drawing layer, the traffic objects, the simulation or the saver's view
# refers to must be in the frame's table (the glBegin(...) macros of
# draw/GLCalls.h, called only by GLCalls.cpp, which fills the table) or among
# the few calls made outside any frame, listed below. A call that compiles
# (not poisoned in GLCalls.h) but is neither, such as glColor3i, would draw
# past the frame's record and fails here.
#   cmake -DNM=nm -DTABLE=draw/GLCalls.h "-DARCHIVES=a.a;b.a" [-DSTAMP=file]
#         -P FrameGLCalls.cmake
# Depends on nm (GNU or LLVM) only.
cmake_minimum_required(VERSION 3.16)

# Outside any frame, per object file: the only calls each may make directly.
set(outside_frames_DamageRedraw.cpp.o glEnable glDisable)              # the clip around each replayed pass,
set(outside_frames_FrameRecord.cpp.o glScissor)                         # and its box
set(outside_frames_DamageFrames.cpp.o glGetString)                      # the renderer's name, once a view
set(outside_frames_GlutFonts.cpp.o glutInit glutInitErrorFunc         # GLUT's start, once a process,
    glutBitmapCharacter glutBitmapWidth glutBitmapHeight)              # and its glyphs, for the table
set(outside_frames_LibraryFonts.cpp.o                                  # a glyph from GLUT's records, as
    glPushClientAttrib glPixelStorei glBitmap glPopClientAttrib        # glutBitmapCharacter draws it,
    glutBitmap8By13 glutBitmap9By15)                                   # the fonts' handles, data
set(outside_frames_OpenGLDraw2D.cpp.o glutBitmap8By13 glutBitmap9By15) # the fonts' handles, data
set(outside_frames_VelstradeView.cpp.o                                 # the view's resize, and the renderer's name
    glViewport glMatrixMode glLoadIdentity gluPerspective glGetString)

foreach(var NM TABLE ARCHIVES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "FrameGLCalls.cmake: -D${var}=... is missing")
  endif()
endforeach()

# The table: the names GLCalls.h turns into calls through `frameGL`.
file(STRINGS "${TABLE}" defines REGEX "^#define (gl|glut)[A-Za-z0-9_]*\\(.*frameGL->")
set(table)
foreach(line IN LISTS defines)
  string(REGEX REPLACE "^#define ([A-Za-z0-9_]+)\\(.*" "\\1" name "${line}")
  list(APPEND table ${name})
endforeach()
list(LENGTH table table_size)
if(table_size EQUAL 0)
  message(FATAL_ERROR "FrameGLCalls.cmake: no table of frame calls in ${TABLE}")
endif()
set(outside_frames_GLCalls.cpp.o ${table})

set(faults)
set(objects 0)
foreach(archive IN LISTS ARCHIVES)
  execute_process(COMMAND "${NM}" -u "${archive}" OUTPUT_VARIABLE listing RESULT_VARIABLE status
                  ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "FrameGLCalls.cmake: ${NM} -u ${archive} failed: ${errors}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(object "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ ]+\\.o):$")
      set(object "${CMAKE_MATCH_1}")
      math(EXPR objects "${objects} + 1")
    elseif(line MATCHES "^ +U ((gl|glu|glut|glX|X)[A-Z0-9][A-Za-z0-9_]*)$")
      set(symbol "${CMAKE_MATCH_1}")
      set(allowed ${outside_frames_${object}})
      if(NOT symbol IN_LIST allowed)
        get_filename_component(name "${archive}" NAME)
        list(APPEND faults "${name}(${object}) calls ${symbol}")
      endif()
    endif()
  endforeach()
endforeach()
if(objects EQUAL 0)
  message(FATAL_ERROR "FrameGLCalls.cmake: no object files in ${ARCHIVES}")
endif()

if(faults)
  list(JOIN faults "\n  " listed)
  message(FATAL_ERROR "GL calls outside the frame's table (draw/GLCalls.h):\n  ${listed}\n"
          "Frame code draws through the table; add a call to it (and to the recorder) first. "
          "A call made outside any frame goes in cmake/FrameGLCalls.cmake's list.")
endif()
message(STATUS "frame GL calls: ${objects} object files, ${table_size} table entries, nothing else")
if(DEFINED STAMP)
  file(TOUCH "${STAMP}")
endif()
