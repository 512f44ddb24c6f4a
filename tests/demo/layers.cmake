# The demo's files include one another one way: from the program's entry through the main
# loop and the start-up to the scenes and the state they share.
#
#   cmake -DDIR=demo -P layers.cmake                  fails on an include against the order
#   cmake -DDIR=demo -DPROBE=scratch -P layers.cmake  plants faults in copies of DIR under
#                                                     scratch and fails unless each is caught
#
# The modules, top first. A file belongs to the module its name starts with (demoheight_int.h
# to demoheight) and may include the headers of its own module and of the modules after it.
set(VT_DEMO_LAYERS
  main                             # entry
  demomain                         # main loop
  demostart demoprogress democlass demolocate # start-up
  demodisplay                      # the picture on the display
  demoscenes demodata demoheight   # scenes
  democlock                        # clock of the sound as heard
  demostate)                       # state

if(NOT DIR)
  message(FATAL_ERROR "usage: cmake -DDIR=<demo folder> [-DPROBE=<scratch folder>] -P layers.cmake")
endif()

# The place of a file's module in VT_DEMO_LAYERS, -1 when it has none.
function(vt_layer_of name out)
  string(REGEX REPLACE "[_.].*$" "" module "${name}")
  list(FIND VT_DEMO_LAYERS "${module}" rank)
  set(${out} ${rank} PARENT_SCOPE)
endfunction()

# Every fault of the sources in dir, one message each.
function(vt_check_layers dir out)
  file(GLOB files RELATIVE "${dir}" "${dir}/*.h" "${dir}/*.cpp")
  list(SORT files)
  set(faults "")
  foreach(f IN LISTS files)
    vt_layer_of("${f}" rank)
    if(rank EQUAL -1)
      list(APPEND faults "${f} is in no layer")
      continue()
    endif()
    file(STRINGS "${dir}/${f}" lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">]")
        continue()
      endif()
      set(path "${CMAKE_MATCH_1}")
      # "demo/x.h", or "x.h" found beside the file; anything else is not the demo's.
      if(path MATCHES "^demo/([^/]+)$")
        set(header "${CMAKE_MATCH_1}")
      elseif(NOT path MATCHES "/" AND EXISTS "${dir}/${path}")
        set(header "${path}")
      else()
        continue()
      endif()
      vt_layer_of("${header}" included)
      if(included EQUAL -1)
        list(APPEND faults "${f} includes ${path}, which is in no layer")
      elseif(included LESS rank)
        list(APPEND faults "${f} includes ${path}, from a layer above")
      endif()
    endforeach()
  endforeach()
  set(${out} "${faults}" PARENT_SCOPE)
endfunction()

if(NOT PROBE)
  vt_check_layers("${DIR}" faults)
  if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "The demo's files must include one way, top to bottom:\n  ${text}")
  endif()
  return()
endif()

# file|line added at its end|the one fault expected, or - for none
set(cases
  "demostate.h|#include \"demo/demoscenes.h\"|demostate.h includes demo/demoscenes.h, from a layer above"
  "demoscenes.cpp|  #  include \"demo/demomain.h\"|demoscenes.cpp includes demo/demomain.h, from a layer above"
  "demodata.cpp|#include \"demostart.h\"|demodata.cpp includes demostart.h, from a layer above"
  "demoheight.cpp|#include <demo/demoscenes.h>|demoheight.cpp includes demo/demoscenes.h, from a layer above"
  "demostart.cpp|#include \"demo/demo.h\"|demostart.cpp includes demo/demo.h, which is in no layer"
  "extra.cpp|#include \"demo/demostate.h\"|extra.cpp is in no layer"
  "demomain.cpp|#include \"demo/demostate.h\"|-"
  "demostate.cpp|// #include \"demo/demomain.h\"|-")
set(failed "")
set(n 0)
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 file)
  list(GET parts 1 line)
  list(GET parts 2 want)
  math(EXPR n "${n} + 1")
  set(copy "${PROBE}/${n}")
  file(REMOVE_RECURSE "${copy}")
  file(COPY "${DIR}/" DESTINATION "${copy}")
  file(APPEND "${copy}/${file}" "\n${line}\n")
  vt_check_layers("${copy}" faults)
  if(want STREQUAL "-")
    set(want "")
  endif()
  if(NOT faults STREQUAL want)
    list(APPEND failed "${file} + '${line}': expected '${want}', found '${faults}'")
  endif()
  file(REMOVE_RECURSE "${copy}")
endforeach()
if(failed)
  list(JOIN failed "\n  " text)
  message(FATAL_ERROR "The layer check missed:\n  ${text}")
endif()
