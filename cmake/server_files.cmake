# The local server's pages, the renderer and its fonts are assembled into the program from the source tree.
set(SERVER_BUILTIN_FILES
  src/server/pages/index.html src/server/pages/overlay.html src/server/pages/viewer.html src/server/pages/remote.html
  ui/render.js ui/render.css)
file(GLOB SERVER_BUILTIN_FONTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/fonts/*.woff2)
list(TRANSFORM SERVER_BUILTIN_FILES PREPEND ${CMAKE_SOURCE_DIR}/)
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/server/builtin_files.cpp PROPERTIES
  COMPILE_DEFINITIONS "BUILTIN_ROOT=\"${CMAKE_SOURCE_DIR}\""
  OBJECT_DEPENDS "${SERVER_BUILTIN_FILES};${SERVER_BUILTIN_FONTS}")
