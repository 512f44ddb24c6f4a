# cmake -DNM=nm -P simdobjects.cmake OBJECTS...
# Fails when an object compiled for a wider instruction set defines a symbol the linker may
# merge with a copy from another object (weak or unique: inline functions, template
# instances). The linker keeps any one copy, so a caller on an older CPU could get the wide one.
set(bad "")
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE 4 ${last})
  foreach(obj ${CMAKE_ARGV${i}})
    if(NOT obj MATCHES "\\.(o|obj)$")
      continue()
    endif()
    execute_process(COMMAND ${NM} --defined-only -C ${obj} OUTPUT_VARIABLE out
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${NM} failed on ${obj}")
    endif()
    string(REPLACE "\n" ";" lines "${out}")
    foreach(line ${lines})
      # Weak (W, V) and unique (u). Left out: the unwinder's pointer to the C++ personality
      # routine (data, the same everywhere) and the sanitizers' own symbols.
      if(line MATCHES "^[0-9a-f]* [WVu] "
         AND NOT line MATCHES " (DW\\.ref\\.__gxx_personality_v0|__(asan|odr_asan|sancov|ubsan))")
        string(APPEND bad "${obj}: ${line}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(bad)
  message(FATAL_ERROR "Shared definitions in the wide objects:\n${bad}")
endif()
