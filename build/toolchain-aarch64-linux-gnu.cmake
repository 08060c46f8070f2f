# AArch64 Linux with Debian's cross compiler and the arm64 libraries of multiarch
# (/usr/lib/aarch64-linux-gnu); what it builds runs under qemu's user-mode emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# -L gives the emulator the arm64 dynamic loader and C library of the cross toolchain.
find_program(VEMRA_QEMU_AARCH64 qemu-aarch64)
if(VEMRA_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${VEMRA_QEMU_AARCH64};-L;/usr/aarch64-linux-gnu")
endif()

# Debian ships OpenCV's CMake package only with libopencv-dev, which cannot be installed
# for two architectures at once; without it, a small package of our own finds the
# arm64 libraries.
if(NOT EXISTS /usr/lib/aarch64-linux-gnu/cmake/opencv4/OpenCVConfig.cmake)
  set(OpenCV_DIR "${CMAKE_CURRENT_LIST_DIR}/debian-multiarch-opencv" CACHE PATH
      "Where OpenCV's CMake package is")
endif()
