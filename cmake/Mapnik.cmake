# Finds Debian's libmapnik through mapnik-config. Where it exists:
#   MAPNIK_FOUND            TRUE
#   quorbel_libmapnik       an interface target with Mapnik's include paths,
#                           definitions and libraries
#   MAPNIK_INPUT_PLUGINS    the directory of Mapnik's datasource plug-ins
#   MAPNIK_FONTS            Mapnik's fonts directory
find_program(MAPNIK_CONFIG mapnik-config)
set(MAPNIK_FOUND FALSE)
if(MAPNIK_CONFIG AND NOT TARGET quorbel_libmapnik)
  execute_process(COMMAND ${MAPNIK_CONFIG} --cflags
                  OUTPUT_VARIABLE mapnik_cflags OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${MAPNIK_CONFIG} --libs --ldflags --dep-libs
                  OUTPUT_VARIABLE mapnik_libs OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${MAPNIK_CONFIG} --input-plugins
                  OUTPUT_VARIABLE MAPNIK_INPUT_PLUGINS OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${MAPNIK_CONFIG} --fonts
                  OUTPUT_VARIABLE MAPNIK_FONTS OUTPUT_STRIP_TRAILING_WHITESPACE)
  separate_arguments(mapnik_cflags UNIX_COMMAND "${mapnik_cflags}")
  separate_arguments(mapnik_libs UNIX_COMMAND "${mapnik_libs}")
  # Only include paths and definitions: the language level and optimisation
  # flags of Mapnik's own build are not ours.
  list(FILTER mapnik_cflags INCLUDE REGEX "^-[ID]")
  list(FILTER mapnik_libs INCLUDE REGEX "^-l|^-pthread$")
  add_library(quorbel_libmapnik INTERFACE)
  target_compile_options(quorbel_libmapnik INTERFACE ${mapnik_cflags})
  target_link_libraries(quorbel_libmapnik INTERFACE ${mapnik_libs})
  set(MAPNIK_INPUT_PLUGINS "${MAPNIK_INPUT_PLUGINS}" CACHE INTERNAL "")
  set(MAPNIK_FONTS "${MAPNIK_FONTS}" CACHE INTERNAL "")
endif()
if(TARGET quorbel_libmapnik)
  set(MAPNIK_FOUND TRUE)
endif()
