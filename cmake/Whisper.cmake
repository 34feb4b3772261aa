# whisper.cpp comes as source, unpacked by scripts/lib/whisper.sh into
# .cache/whisper.cpp after its package hash was checked. It is built static,
# without examples, tests or server, for a generic x86-64 CPU.
set(KELVANE_WHISPER_DIR "${CMAKE_SOURCE_DIR}/.cache/whisper.cpp" CACHE PATH
    "Unpacked whisper.cpp source tree")

if(NOT EXISTS "${KELVANE_WHISPER_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "whisper.cpp source not found in ${KELVANE_WHISPER_DIR}; run scripts/test or scripts/run once to fetch it")
endif()

set(BUILD_SHARED_LIBS OFF CACHE BOOL "" FORCE)
set(GGML_NATIVE OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_SERVER OFF CACHE BOOL "" FORCE)
set(WHISPER_ALL_WARNINGS OFF CACHE BOOL "" FORCE)
set(WHISPER_CURL OFF CACHE BOOL "" FORCE)
set(WHISPER_SDL2 OFF CACHE BOOL "" FORCE)
set(GGML_OPENMP OFF CACHE BOOL "" FORCE)
# The whisper tree's own CTest registrations are not ours to run.
# Its warnings are not ours to read either.
set(_kelvane_build_testing ${BUILD_TESTING})
set(_kelvane_c_flags "${CMAKE_C_FLAGS}")
set(_kelvane_cxx_flags "${CMAKE_CXX_FLAGS}")
set(BUILD_TESTING OFF)
string(APPEND CMAKE_C_FLAGS " -w")
string(APPEND CMAKE_CXX_FLAGS " -w")
add_subdirectory(${KELVANE_WHISPER_DIR} ${CMAKE_BINARY_DIR}/whisper SYSTEM)
set(BUILD_TESTING ${_kelvane_build_testing})
set(CMAKE_C_FLAGS "${_kelvane_c_flags}")
set(CMAKE_CXX_FLAGS "${_kelvane_cxx_flags}")
