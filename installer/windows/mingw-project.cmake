# SPDX-License-Identifier: GPL-3.0-or-later
# What every program cross-built for Windows by vesk_add_mingw_project shares: C++20, warnings
# (as errors with VESK_WERROR) and the Unicode Windows API. Read after the project's own
# project() call (CMAKE_PROJECT_INCLUDE).
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

option(VESK_WERROR "Treat warnings as errors" OFF)
add_compile_options(-Wall -Wextra)
if(VESK_WERROR)
    add_compile_options(-Werror)
endif()
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
