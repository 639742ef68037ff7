# In-process tests of the daemon core (included from daemon/core.cmake).
vexo_add_test(daemon_core_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sys_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/options_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/text_and_names_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/simulated_driver_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/service_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/settings_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/talk_test.cpp
  LIBS vexo_daemon_lib)
