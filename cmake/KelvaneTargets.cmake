# Helpers that give every Kelvane target the same compiler discipline.

# Warnings for our own code. Deprecated declarations are errors: FFmpeg marks
# what it drops in its next major release as deprecated, so code that builds
# here against 5.1 uses only API that also exists in 7.
# -Wrestrict is off: GCC 12 reports false overlaps inside std::string at -O3.
function(kelvane_target_defaults target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wno-unused-parameter -Wno-restrict -Werror=deprecated-declarations)
    target_compile_definitions(${target} PRIVATE
        QT_NO_CAST_FROM_BYTEARRAY QT_USE_QSTRINGBUILDER)
endfunction()

# kelvane_add_library(<name> <sources...>): one static library per folder.
function(kelvane_add_library name)
    add_library(${name} STATIC ${ARGN})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    kelvane_target_defaults(${name})
endfunction()

# kelvane_add_layer(<name> <folder> <sources...>): the static library of one
# layer, the current source folder, which the repository's code includes as
# "<folder>/..." (e.g. engine/pictures). Its include root, in the build tree,
# holds that folder alone (a link to it), and the source root is on no
# layer's include path: a layer, and whatever builds on it, sees the folders
# of the layers it links and no other, so an include of a layer above or
# beside it fails to build.
function(kelvane_add_layer name folder)
    add_library(${name} STATIC ${ARGN})
    set(root ${CMAKE_BINARY_DIR}/include/${name})
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
    target_include_directories(${name} PUBLIC ${root})
    kelvane_target_defaults(${name})
endfunction()

# kelvane_add_test(<name> SOURCES ... LIBS ... [GUI])
# A Qt Test executable registered with CTest, labelled with its folder
# ("model", "engine", ...). The others run on the offscreen platform. GUI
# tests need a display (scripts/test runs CTest under Xvfb) and carry the
# label "gui" as well; they run on X whatever platform the caller's
# environment names, since some read back the screen itself, which the
# offscreen platform has not got (without a display they fail at once). They
# share that one display, its pointer and its keyboard focus, so they run one
# at a time: a test hovering a button must not see the pointer another test
# moved.
function(kelvane_add_test name)
    cmake_parse_arguments(T "GUI" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test kelvane_test_support ${T_LIBS})
    kelvane_target_defaults(${name})
    add_test(NAME ${name} COMMAND ${name})
    get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    if(T_GUI)
        set_tests_properties(${name} PROPERTIES LABELS "${folder};gui" RESOURCE_LOCK display
            ENVIRONMENT "QT_QPA_PLATFORM=xcb")
    else()
        set_tests_properties(${name} PROPERTIES LABELS ${folder}
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endif()
endfunction()
