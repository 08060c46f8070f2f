# OpenCV from Debian's multiarch library packages (libopencv-<module>-dev:<arch>)
# where the package that carries OpenCV's own CMake files is not installed for the
# target architecture. Gives what the build uses of the real package: one imported
# target per module (opencv_core, opencv_imgproc, ...), OpenCV_INCLUDE_DIRS and
# OpenCV_LIBS. A module whose library is absent is not found, so that an optional
# component stays optional.
include(${CMAKE_CURRENT_LIST_DIR}/OpenCVConfig-version.cmake)
set(OpenCV_VERSION ${PACKAGE_VERSION})

find_path(VEMRA_OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4)
find_path(VEMRA_OPENCV_ARCH_INCLUDE_DIR opencv2/cvconfig.h
          PATHS /usr/include/${CMAKE_LIBRARY_ARCHITECTURE}/opencv4 NO_DEFAULT_PATH)
set(OpenCV_INCLUDE_DIRS ${VEMRA_OPENCV_INCLUDE_DIR})
if(VEMRA_OPENCV_ARCH_INCLUDE_DIR)
  list(APPEND OpenCV_INCLUDE_DIRS ${VEMRA_OPENCV_ARCH_INCLUDE_DIR})
endif()

# Each module with the modules it links against.
set(_vemra_opencv_modules core imgproc dnn imgcodecs)
set(_vemra_opencv_core_deps "")
set(_vemra_opencv_imgproc_deps core)
set(_vemra_opencv_dnn_deps core imgproc)
set(_vemra_opencv_imgcodecs_deps core imgproc)

if(NOT OpenCV_FIND_COMPONENTS)
  set(OpenCV_FIND_COMPONENTS ${_vemra_opencv_modules})
endif()

set(OpenCV_LIBS "")
foreach(_module IN LISTS _vemra_opencv_modules)
  find_library(VEMRA_OPENCV_${_module}_LIBRARY opencv_${_module}
               PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE} NO_DEFAULT_PATH)
  if(VEMRA_OPENCV_${_module}_LIBRARY AND VEMRA_OPENCV_INCLUDE_DIR)
    if(NOT TARGET opencv_${_module})
      add_library(opencv_${_module} SHARED IMPORTED)
      list(TRANSFORM _vemra_opencv_${_module}_deps PREPEND opencv_ OUTPUT_VARIABLE _deps)
      set_target_properties(opencv_${_module} PROPERTIES
        IMPORTED_LOCATION "${VEMRA_OPENCV_${_module}_LIBRARY}"
        INTERFACE_INCLUDE_DIRECTORIES "${OpenCV_INCLUDE_DIRS}"
        INTERFACE_LINK_LIBRARIES "${_deps}")
    endif()
    set(OpenCV_${_module}_FOUND TRUE)
    list(APPEND OpenCV_LIBS opencv_${_module})
  else()
    set(OpenCV_${_module}_FOUND FALSE)
  endif()
endforeach()

set(OpenCV_FOUND TRUE)
foreach(_module IN LISTS OpenCV_FIND_COMPONENTS)
  if(NOT OpenCV_${_module}_FOUND)
    set(OpenCV_FOUND FALSE)
    set(OpenCV_NOT_FOUND_MESSAGE "no ${CMAKE_LIBRARY_ARCHITECTURE} library for OpenCV \
module ${_module} (Debian: libopencv-${_module}-dev for that architecture)")
  endif()
endforeach()
set(OpenCV_LIBRARIES ${OpenCV_LIBS})
