# Checks that LIBRARY needs no shared library that an Android app could not have:
# only OpenCV's (shipped with the app), the C++ runtime and the C library's.
execute_process(COMMAND ${READELF} -d ${LIBRARY}
                OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${READELF} failed on ${LIBRARY}")
endif()
# " 0x0000000000000001 (NEEDED)  Shared library: [libm.so.6]"
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" entries "${dynamic}")
if(NOT entries)
  message(FATAL_ERROR "${LIBRARY} lists no NEEDED library; is it a shared library?")
endif()
set(allowed
  "libopencv_[a-z0-9_]+\\.so(\\.[0-9]+)*"
  "libstdc\\+\\+\\.so\\.[0-9]+" "libc\\+\\+_shared\\.so" "libgcc_s\\.so\\.1"
  "libc\\.so(\\.[0-9]+)?" "libm\\.so(\\.[0-9]+)?" "libdl\\.so(\\.[0-9]+)?")
set(unexpected "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE ".*\\[(.*)\\]$" "\\1" name "${entry}")
  set(ok FALSE)
  foreach(pattern IN LISTS allowed)
    if(name MATCHES "^${pattern}$")
      set(ok TRUE)
    endif()
  endforeach()
  if(NOT ok)
    list(APPEND unexpected "${name}")
  endif()
endforeach()
if(unexpected)
  string(REPLACE ";" "\n  " text "${unexpected}")
  message(FATAL_ERROR "${LIBRARY} needs libraries outside OpenCV, the C++ runtime and the C library:\n  ${text}")
endif()
message(STATUS "NEEDED lists only OpenCV, the C++ runtime and the C library")
