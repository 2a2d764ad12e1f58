# Files built into the executable, packed with Brotli at build time (lookup: src/shell/embedded.h).
#
#   mirevalt_embed_dir(<var> DIR <folder> [PREFIX <key prefix>] [GLOBS <pattern>...])
#     appends "<prefix>/<path below folder>" and the file's path to the list <var>, for every file found.
#   mirevalt_embed(<name> ENTRIES <key> <path> [<key> <path>]...)
#     makes the static library embedded_<name>; its header <embedded/<name>.h> declares
#     `EmbeddedTable embedded_<name>()`.
#
# Users: the main window's page and the icons (below), the local server's files (cmake/server_files.cmake).

add_executable(embed-files ${CMAKE_SOURCE_DIR}/tools/embed_files.cpp)
target_link_libraries(embed-files PRIVATE PkgConfig::BROTLI)

function(mirevalt_embed_dir var)
  cmake_parse_arguments(E "" "DIR;PREFIX" "GLOBS" ${ARGN})
  if(NOT E_GLOBS)
    set(E_GLOBS "*")
  endif()
  set(patterns)
  foreach(g ${E_GLOBS})
    list(APPEND patterns "${E_DIR}/${g}")
  endforeach()
  file(GLOB_RECURSE found CONFIGURE_DEPENDS LIST_DIRECTORIES false ${patterns})
  # Licence texts ship in the source, not in the pages; ui/package.json only tells node the scripts are modules.
  list(FILTER found EXCLUDE REGEX "/LICENSES/|/package\\.json$")
  list(SORT found)
  set(entries ${${var}})
  foreach(path ${found})
    file(RELATIVE_PATH rel ${E_DIR} ${path})
    list(APPEND entries "${E_PREFIX}/${rel}" "${path}")
  endforeach()
  set(${var} ${entries} PARENT_SCOPE)
endfunction()

function(mirevalt_embed name)
  cmake_parse_arguments(E "" "" "ENTRIES" ${ARGN})
  set(dir ${CMAKE_BINARY_DIR}/generated/embedded)
  set(list_text "")
  set(paths)
  list(LENGTH E_ENTRIES count)
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE 0 ${last} 2)
      math(EXPR j "${i} + 1")
      list(GET E_ENTRIES ${i} key)
      list(GET E_ENTRIES ${j} path)
      string(APPEND list_text "${key}\t${path}\n")
      list(APPEND paths ${path})
    endforeach()
  endif()
  file(GENERATE OUTPUT ${dir}/${name}.list CONTENT "${list_text}")
  add_custom_command(
    OUTPUT ${dir}/${name}.cpp ${dir}/${name}.h
    COMMAND embed-files ${dir}/${name}.list ${dir}/${name}.cpp ${dir}/${name}.h ${name}
    DEPENDS embed-files ${dir}/${name}.list ${paths}
    COMMENT "Packing ${name}"
    VERBATIM)
  add_library(embedded_${name} STATIC ${dir}/${name}.cpp ${dir}/${name}.h)
  target_include_directories(embedded_${name} PUBLIC ${CMAKE_BINARY_DIR}/generated ${CMAKE_SOURCE_DIR}/src)
endfunction()

# The main window's page: everything under ui/.
mirevalt_embed_dir(ui_entries DIR ${CMAKE_SOURCE_DIR}/ui)
mirevalt_embed(ui ENTRIES ${ui_entries})

# The window icons.
mirevalt_embed_dir(icon_entries DIR ${CMAKE_SOURCE_DIR}/icons GLOBS *.png)
mirevalt_embed(icons ENTRIES ${icon_entries})

# Unit tests read both tables; unit_tests is defined after this file is included.
mirevalt_embed_dir(test_page_entries DIR ${CMAKE_SOURCE_DIR}/tests/unit/fixtures/pages)
mirevalt_embed(test_pages ENTRIES ${test_page_entries})
cmake_language(DEFER CALL target_link_libraries unit_tests PRIVATE embedded_ui embedded_test_pages)
