# The desktop shell on GTK 3 and WebKitGTK, and the program `mirevalt`. The core never links these.
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)

file(GLOB SHELL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/gtk/*.cpp)
add_library(mirevalt_shell STATIC ${SHELL_SOURCES})
target_link_libraries(mirevalt_shell PUBLIC mirevalt_core PkgConfig::WEBKIT)

add_executable(mirevalt ${CMAKE_SOURCE_DIR}/src/main/main.cpp)
target_link_libraries(mirevalt PRIVATE mirevalt_shell embedded_ui embedded_icons)

install(TARGETS mirevalt RUNTIME DESTINATION bin)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/org.mirevalt.app.desktop DESTINATION share/applications)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/icons/${size}x${size}.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME org.mirevalt.app.png)
endforeach()

# Test programs: never shipped.
mirevalt_embed_dir(probe_page_entries DIR ${CMAKE_SOURCE_DIR}/tests/gui/probe_page)
# The probe page also runs the listening controller's capture path from the real page's files.
list(APPEND probe_page_entries /listen.js ${CMAKE_SOURCE_DIR}/ui/listen.js /auto-capture.js ${CMAKE_SOURCE_DIR}/ui/auto-capture.js)
mirevalt_embed(probe_page ENTRIES ${probe_page_entries})
add_executable(mirevalt-shell-probe ${CMAKE_SOURCE_DIR}/tests/gui/shell_probe.cpp)
target_link_libraries(mirevalt-shell-probe PRIVATE mirevalt_shell embedded_probe_page embedded_icons)
add_executable(mirevalt-live-probe ${CMAKE_SOURCE_DIR}/tests/gui/live_probe.cpp
                                   ${CMAKE_SOURCE_DIR}/tests/harness/endpoints_file.cpp)
target_include_directories(mirevalt-live-probe PRIVATE ${CMAKE_SOURCE_DIR}/tests/harness)
target_link_libraries(mirevalt-live-probe PRIVATE mirevalt_shell embedded_ui embedded_icons)
add_executable(drag-source ${CMAKE_SOURCE_DIR}/tests/gui/drag_source.cpp)
target_link_libraries(drag-source PRIVATE PkgConfig::WEBKIT)

# GUI tests: each starts its own Xvfb display with openbox, so they need no display of their own.
foreach(name window page_api main_window golive)
  add_test(NAME gui.${name} COMMAND ${CMAKE_SOURCE_DIR}/tests/gui/${name}.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(gui.${name} PROPERTIES TIMEOUT 300 LABELS gui RUN_SERIAL TRUE)
endforeach()
add_test(NAME desktop_entry COMMAND desktop-file-validate ${CMAKE_SOURCE_DIR}/packaging/org.mirevalt.app.desktop)
# The main window's smoke test starts from a data folder filled with the small corpus.
set_tests_properties(gui.main_window gui.golive PROPERTIES FIXTURES_REQUIRED corpus)
# The main window's script waits up to about 900 s in all (each wait has its own deadline and FAIL line).
# On a machine loaded seven times over, each look at the screen (import, convert, compare) takes 10-15 s,
# so the Search step ran past 270 s with every wait inside its deadline when CTest killed it silently at 300 s.
set_tests_properties(gui.main_window PROPERTIES TIMEOUT 1000)
