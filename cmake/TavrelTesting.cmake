# Test helpers: tavrel_add_gtest and the private servers the tests use.
#
# Every test program gets this environment:
#   TAVREL_SOURCE_DIR, TAVREL_BINARY_DIR   the source and build folders
#   TAVREL_SHARED_DIR                      the shared test data folder (may be absent)
#   TAVREL_TEST_MYSQL_HOST/PORT/USER/PASSWORD   the private MariaDB of the fixture "mysql"
#   TAVREL_NODE_MODULES                    node_modules with mdb-reader (tests/node)
#   QT_QPA_PLATFORM=offscreen
# The fixture server is started only for tests that ask for it (FIXTURES mysql),
# so `ctest -L mysql` starts what it needs by itself.

if(DEFINED ENV{TAVREL_SHARED_DIR})
  set(default_shared_dir "$ENV{TAVREL_SHARED_DIR}")
else()
  set(default_shared_dir "${CMAKE_SOURCE_DIR}/../shared")
endif()
set(TAVREL_SHARED_DIR "${default_shared_dir}" CACHE PATH "Shared test data: Access-made files and MySQL samples")
set(TAVREL_TEST_MYSQL_PORT 33706 CACHE STRING "Port of the private test MariaDB server")
set(TAVREL_TEST_MYSQL_USER "tavrel_test" CACHE STRING "Test user of the private MariaDB server")
set(TAVREL_TEST_MYSQL_PASSWORD "tavrel-Test-pw1" CACHE STRING "Password of the test user of the private MariaDB server")
set(TAVREL_TEST_SERVER_DIR "${CMAKE_BINARY_DIR}/test-servers" CACHE PATH "Working folder of the private test servers")

set(TAVREL_TEST_ENV
  "TAVREL_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
  "TAVREL_BINARY_DIR=${CMAKE_BINARY_DIR}"
  "TAVREL_SHARED_DIR=${TAVREL_SHARED_DIR}"
  "TAVREL_TEST_MYSQL_HOST=127.0.0.1"
  "TAVREL_TEST_MYSQL_PORT=${TAVREL_TEST_MYSQL_PORT}"
  "TAVREL_TEST_MYSQL_USER=${TAVREL_TEST_MYSQL_USER}"
  "TAVREL_TEST_MYSQL_PASSWORD=${TAVREL_TEST_MYSQL_PASSWORD}"
  "TAVREL_TEST_SERVER_DIR=${TAVREL_TEST_SERVER_DIR}"
  "TAVREL_NODE_MODULES=${CMAKE_SOURCE_DIR}/tests/node/node_modules"
  "QT_QPA_PLATFORM=offscreen"
)

add_library(tavrel_testsupport INTERFACE)
target_include_directories(tavrel_testsupport INTERFACE ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(tavrel_testsupport INTERFACE GTest::gtest GTest::gtest_main GTest::gmock)

# The private MariaDB server: a setup test starts it, a cleanup test stops it.
add_test(NAME mysql_server_start
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/support/mariadb-fixture.sh start)
add_test(NAME mysql_server_stop
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/support/mariadb-fixture.sh stop)
set_tests_properties(mysql_server_start PROPERTIES FIXTURES_SETUP mysql ENVIRONMENT "${TAVREL_TEST_ENV}" LABELS "mysql;fixture" TIMEOUT 120)
set_tests_properties(mysql_server_stop PROPERTIES FIXTURES_CLEANUP mysql ENVIRONMENT "${TAVREL_TEST_ENV}" LABELS "mysql;fixture" TIMEOUT 60)

# The private sshd: a setup test starts it on 127.0.0.1 with a host key made
# for the run, a cleanup test stops it. Tests that need it ask for the fixture
# "sshd"; TAVREL_TEST_SSH_HOSTKEY is its public host key, so a test can write a
# known_hosts file that already trusts it.
set(TAVREL_TEST_SSH_PORT 32222 CACHE STRING "Port of the private test sshd")
set(TAVREL_TEST_SSH_USER "tavrelssh" CACHE STRING "System user the private test sshd lets log on")
set(TAVREL_TEST_SSH_PASSWORD "tavrel-Ssh-pw1" CACHE STRING "Password of the test user of the private sshd")
list(APPEND TAVREL_TEST_ENV
  "TAVREL_TEST_SSH_HOST=127.0.0.1"
  "TAVREL_TEST_SSH_PORT=${TAVREL_TEST_SSH_PORT}"
  "TAVREL_TEST_SSH_USER=${TAVREL_TEST_SSH_USER}"
  "TAVREL_TEST_SSH_PASSWORD=${TAVREL_TEST_SSH_PASSWORD}"
  "TAVREL_TEST_SSH_HOSTKEY=${TAVREL_TEST_SERVER_DIR}/sshd/ssh_host_ed25519_key.pub"
)
add_test(NAME sshd_server_start
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/support/sshd-fixture.sh start)
add_test(NAME sshd_server_stop
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/support/sshd-fixture.sh stop)
set_tests_properties(sshd_server_start PROPERTIES FIXTURES_SETUP sshd ENVIRONMENT "${TAVREL_TEST_ENV}" LABELS "ssh;fixture" TIMEOUT 60)
set_tests_properties(sshd_server_stop PROPERTIES FIXTURES_CLEANUP sshd ENVIRONMENT "${TAVREL_TEST_ENV}" LABELS "ssh;fixture" TIMEOUT 30)

# tavrel_add_gtest(NAME name SOURCES file... [LIBS lib...] [LABELS label...]
#                  [FIXTURES fixture...] [ENV VAR=value...] [TIMEOUT seconds])
# Builds one GoogleTest program and adds it as one CTest test. Labels name the
# area (core, jet, dac, mysql, ssh, parse, engine, session, ui) and the speed
# (fast or slow); FIXTURES names the private servers it needs (mysql, sshd).
function(tavrel_add_gtest)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;FIXTURES;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  tavrel_target_options(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} tavrel_testsupport)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_color=no)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES
    LABELS "${T_LABELS}"
    ENVIRONMENT "${TAVREL_TEST_ENV};${T_ENV}"
    TIMEOUT ${T_TIMEOUT})
  if(T_FIXTURES)
    set_tests_properties(${T_NAME} PROPERTIES FIXTURES_REQUIRED "${T_FIXTURES}")
    # Tests of one private server run one at a time: some change the server's
    # global settings (max_allowed_packet), which would race with the others.
    if("mysql" IN_LIST T_FIXTURES)
      set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK mysql_server)
    endif()
  endif()
endfunction()
