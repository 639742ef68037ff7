# The multi-call program that answers the macOS tool names.
# Its tools are a library so that the tests link the same code; the program sits beside bin/, whose
# symlinks (ditto, plutil, ...) are what the build's tool search path puts first.
add_library(vexo_macos_tools_lib STATIC
  macos-tools/tool.cpp
  macos-tools/ditto.cpp
  macos-tools/plist.cpp
  macos-tools/plutil.cpp
)
target_include_directories(vexo_macos_tools_lib PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_features(vexo_macos_tools_lib PUBLIC cxx_std_20)
target_link_libraries(vexo_macos_tools_lib PRIVATE vexo_flags)

set(VEXO_MACOS_TOOLS_DIR ${CMAKE_BINARY_DIR}/platform/macos-tools)
set(VEXO_MACOS_TOOL_NAMES ditto plutil)

add_executable(macos_tools macos-tools/main.cpp)
set_target_properties(macos_tools PROPERTIES OUTPUT_NAME macos-tools
                      RUNTIME_OUTPUT_DIRECTORY ${VEXO_MACOS_TOOLS_DIR})
target_link_libraries(macos_tools PRIVATE vexo_macos_tools_lib vexo_flags)
foreach(tool IN LISTS VEXO_MACOS_TOOL_NAMES)
  add_custom_command(TARGET macos_tools POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VEXO_MACOS_TOOLS_DIR}/bin
    COMMAND ${CMAKE_COMMAND} -E create_symlink ../macos-tools ${VEXO_MACOS_TOOLS_DIR}/bin/${tool}
    VERBATIM)
endforeach()

vexo_add_test(macos_tools_test
  SOURCES tests/plist_test.cpp tests/macos_tools_test.cpp
  LIBS vexo_macos_tools_lib)
add_dependencies(macos_tools_test macos_tools)
target_include_directories(macos_tools_test PRIVATE ${CMAKE_BINARY_DIR}/generated)
