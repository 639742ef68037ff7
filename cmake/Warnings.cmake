# Compiler warnings and hardening shared by every target of the project.
add_library(vexo_flags INTERFACE)
target_compile_options(vexo_flags INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12)
  # GCC 12 reports pointers into named copies of std::variant members as dangling.
  target_compile_options(vexo_flags INTERFACE -Wno-dangling-pointer)
endif()
if(VEXO_WERROR)
  target_compile_options(vexo_flags INTERFACE -Werror)
endif()
target_compile_options(vexo_flags INTERFACE -fstack-protector-strong
                       $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
target_link_options(vexo_flags INTERFACE -Wl,-z,relro -Wl,-z,now)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
if(VEXO_SANITIZE)
  target_compile_options(vexo_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # The sanitizers' instrumentation makes GCC report std::optional and std::string members as
    # maybe uninitialized where they are not; the plain build keeps the warning.
    target_compile_options(vexo_flags INTERFACE -Wno-maybe-uninitialized)
  endif()
  target_link_options(vexo_flags INTERFACE -fsanitize=address,undefined)
endif()
if(VEXO_FUZZ)
  # Coverage for libFuzzer in everything the fuzz targets link.
  target_compile_options(vexo_flags INTERFACE -fsanitize=fuzzer-no-link,address,undefined)
  target_link_options(vexo_flags INTERFACE -fsanitize=address,undefined)
endif()
