# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-compiling for Windows with the Debian mingw-w64 toolchain (posix threads).
# VESK_MINGW_TRIPLET picks the target: i686-w64-mingw32 (32-bit) or x86_64-w64-mingw32 (64-bit).
set(CMAKE_SYSTEM_NAME Windows)
if(NOT VESK_MINGW_TRIPLET)
    set(VESK_MINGW_TRIPLET x86_64-w64-mingw32)
endif()
set(CMAKE_C_COMPILER ${VESK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VESK_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VESK_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${VESK_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
