# The operator's built-in values. No operator service exists in a development build, so the defaults
# name a local development service whose certificate and release-signing key are generated here, into
# the build tree only (private keys mode 0600), and whose pin and public key are compiled in. A build
# for a real operator sets all three cache
# variables; the exposure check is on the account service's host.

find_program(OPENSSL_PROGRAM openssl REQUIRED)
set(VEXO_DEV_KEYS_DIR ${CMAKE_BINARY_DIR}/devkeys)
file(MAKE_DIRECTORY ${VEXO_DEV_KEYS_DIR})
file(CHMOD ${VEXO_DEV_KEYS_DIR} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

function(vexo_openssl)
  execute_process(COMMAND ${OPENSSL_PROGRAM} ${ARGN} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "openssl ${ARGN} failed: ${err}")
  endif()
endfunction()

function(vexo_private_file path)
  file(CHMOD ${path} FILE_PERMISSIONS OWNER_READ OWNER_WRITE)
endfunction()

# The development account service's certificate: self-signed, named for the fixed TLS server name.
set(_service_key ${VEXO_DEV_KEYS_DIR}/service.key)
set(_service_pem ${VEXO_DEV_KEYS_DIR}/service.pem)
set(_service_der ${VEXO_DEV_KEYS_DIR}/service.der)
if(NOT EXISTS ${_service_der})
  vexo_openssl(req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes
               -keyout ${_service_key} -out ${_service_pem} -days 3650 -subj /CN=vexo-api)
  vexo_private_file(${_service_key})
  vexo_openssl(x509 -in ${_service_pem} -outform DER -out ${_service_der})
endif()
file(SHA256 ${_service_der} _dev_pin)

# The development release-signing key pair (Ed25519); the public key is its raw 32 bytes in base64.
set(_release_key ${VEXO_DEV_KEYS_DIR}/release-signing.key)
set(_release_pub ${VEXO_DEV_KEYS_DIR}/release-signing.pub.der)
if(NOT EXISTS ${_release_pub})
  vexo_openssl(genpkey -algorithm ed25519 -out ${_release_key})
  vexo_private_file(${_release_key})
  vexo_openssl(pkey -in ${_release_key} -pubout -outform DER -out ${_release_pub})
endif()
execute_process(COMMAND sh -c "tail -c 32 '${_release_pub}' | base64 -w0"
                OUTPUT_VARIABLE _dev_release_key OUTPUT_STRIP_TRAILING_WHITESPACE)

set(VEXO_API_BASE "https://127.0.0.1:8443" CACHE STRING "Account-service base address")
set(VEXO_API_PIN "${_dev_pin}" CACHE STRING "SHA-256 of the account service's certificate (hex)")
set(VEXO_RELEASE_PUBLIC_KEY "${_dev_release_key}" CACHE STRING "Release-signing Ed25519 key (base64)")
# The kill switch lets the account service through by address and port, so its base must name a
# literal IP address (IPv6 in brackets) and a port: a host name would need a lookup that the kill
# switch itself blocks.
if(NOT VEXO_API_BASE MATCHES "^https://([0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+|\\[[0-9A-Fa-f:.]+\\]):[0-9]+/?$")
  message(FATAL_ERROR "VEXO_API_BASE must be https://<IP address>:<port>, got ${VEXO_API_BASE}")
endif()
# The tools the daemon runs, and the PATH it gives them: fixed root-owned folders, the platform's
# stand-ins first (installed with the daemon by packaging/install_service.sh). A daemon that runs
# from this build tree puts the tree's own stand-ins before them, and uses them only while the
# tree passes the same ownership check as the folders here.
set(VEXO_INSTALLED_TOOL_PATH "/usr/local/libexec/vexo/bin:/usr/sbin:/usr/bin:/sbin:/bin"
    CACHE STRING "The installed daemon's tool search path")
set(VEXO_DEV_TOOL_DIR "${CMAKE_BINARY_DIR}/platform/macos-tools/bin")
set(VEXO_STATE_DIR "/var/lib/vexo" CACHE STRING "The daemon's state folder")
set(VEXO_WARNINGS_DIR "/var/lib/vexo-warnings" CACHE STRING "The warning pages' authority folder")
set(VEXO_OLD_WARNINGS_DIR "/var/lib/vexo/warnings" CACHE STRING "Obsolete warning-page folder")
# The warning pages' check host: a local name under a top-level domain reserved for private use,
# so that no public site can ever have it. The blocking resolvers answer it with the alias.
set(VEXO_CHECK_HOST "check.vexo.internal" CACHE STRING "The warning pages' check host (lower case)")
if(NOT VEXO_CHECK_HOST MATCHES "^[a-z0-9-]+(\\.[a-z0-9-]+)+$")
  message(FATAL_ERROR "VEXO_CHECK_HOST must be a lower-case host name, got ${VEXO_CHECK_HOST}")
endif()
set(VEXO_APPLICATIONS_DIR "/opt" CACHE STRING "Where the application bundle is installed")

# Where tests find the development service's private halves.
set(VEXO_DEV_SERVICE_KEY ${_service_key})
set(VEXO_DEV_SERVICE_CERT ${_service_pem})
set(VEXO_DEV_RELEASE_KEY ${_release_key})

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/vexo/build_settings.h @ONLY)
# The paths of the private halves are for test targets only (vexo_add_test and the testing/
# libraries add this folder), never on the include path of what ships.
set(VEXO_TEST_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated-test)
file(REMOVE ${CMAKE_BINARY_DIR}/generated/vexo/dev_keys.h)  # where older build trees had it
configure_file(${CMAKE_CURRENT_LIST_DIR}/dev_keys.h.in
               ${VEXO_TEST_GENERATED_DIR}/vexo/dev_keys.h @ONLY)
