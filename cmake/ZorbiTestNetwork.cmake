# A network of its own for each test that listens on the program's fixed
# ports, so such tests can run side by side.
#
# ZORBI_TEST_NETNS chooses: AUTO makes a namespace when this machine allows it,
# ON insists on one, OFF keeps the tests one at a time on the machine's network.
# After including this file, ZORBI_TEST_NETNS_PREFIX is the command line that
# runs a test in a fresh network namespace with loopback up (empty when the
# tests share the machine's network and must take turns).

set(ZORBI_TEST_NETNS AUTO CACHE STRING "Run each program test in its own network namespace: AUTO, ON or OFF")
set_property(CACHE ZORBI_TEST_NETNS PROPERTY STRINGS AUTO ON OFF)

set(ZORBI_TEST_NETNS_PREFIX "")
if(NOT ZORBI_TEST_NETNS STREQUAL "OFF")
  find_program(ZORBI_UNSHARE unshare)
  find_program(ZORBI_IP ip PATHS /usr/sbin /sbin)
  if(ZORBI_UNSHARE AND ZORBI_IP)
    # A plain network namespace needs root; a user namespace around it lets
    # an ordinary user make one where the kernel permits that.
    foreach(flags "-n" "-rn")
      execute_process(COMMAND ${ZORBI_UNSHARE} ${flags} ${ZORBI_IP} link set lo up
                      RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
      if(NOT failed)
        # The shell brings loopback up, then becomes the test: ctest still
        # watches (and on a timeout kills) the test process itself.
        set(ZORBI_TEST_NETNS_PREFIX ${ZORBI_UNSHARE} ${flags} /bin/sh -c "${ZORBI_IP} link set lo up && exec \"$0\" \"$@\"")
        set(netns_flags ${flags})
        break()
      endif()
    endforeach()
  endif()
  if(NOT ZORBI_TEST_NETNS_PREFIX AND ZORBI_TEST_NETNS STREQUAL "ON")
    message(FATAL_ERROR "ZORBI_TEST_NETNS=ON but no network namespace can be made here (needs unshare and ip)")
  endif()
endif()

if(ZORBI_TEST_NETNS_PREFIX)
  message(STATUS "Program tests: each in its own network namespace (unshare ${netns_flags})")
else()
  message(STATUS "Program tests: on the machine's network, one at a time")
endif()
