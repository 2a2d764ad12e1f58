# The local server's pages, the renderer with its style sheet, and the fonts that style sheet asks for,
# packed into the program (cmake/embed.cmake); src/site/builtin_files.cpp unpacks them.
mirevalt_embed_dir(server_entries DIR ${CMAKE_SOURCE_DIR}/src/server/pages)
mirevalt_embed_dir(server_entries DIR ${CMAKE_SOURCE_DIR}/ui/fonts PREFIX /fonts GLOBS *.woff2)
mirevalt_embed(server_files ENTRIES ${server_entries}
  /render.js ${CMAKE_SOURCE_DIR}/ui/render.js
  /render.css ${CMAKE_SOURCE_DIR}/ui/render.css)
target_link_libraries(mirevalt_core PUBLIC embedded_server_files)
