# Tests of the account-service client, the release list and the exposure check.
vexo_add_test(api_test
  SOURCES api_text_test.cpp api_records_test.cpp api_transport_test.cpp api_operations_test.cpp update_test.cpp api_download_test.cpp whoami_test.cpp
  LIBS vexo_core vexo_test_service)
