# Tests of the local server that drive it with real peers through the harness: curl, a browser-like
# WebSocket client, and QR pictures read back with rsvg-convert and zbarimg.
find_program(NODE_PROGRAM node REQUIRED)
foreach(name server_routes server_remote_api server_pairing)
  add_test(NAME ${name}
    COMMAND ${NODE_PROGRAM} --experimental-websocket --test ${CMAKE_SOURCE_DIR}/tests/integration/${name}.test.mjs
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  set_tests_properties(${name} PROPERTIES TIMEOUT 120)
endforeach()
