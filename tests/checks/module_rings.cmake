# Keeps the source modules' dependencies running one way. A module is a source
# file with its header (src/<dir>/<name>.h and .cpp); it depends on every
# module whose header it includes. Fails, naming the files, when
#  - two modules include each other, unless the pair is one the design keeps
#    together (listed below, with why);
#  - a module outside src/app includes the application shell (app/), which
#    sits above everything it dispatches to;
#  - the show's track reader names the editing program's tracks: the editor
#    reaches the reader through its lookup hook, never the other way.
# Run: cmake -DSRC=<repo>/src -P module_rings.cmake
if(NOT SRC)
  message(FATAL_ERROR "module_rings.cmake: pass -DSRC=<path of src/>")
endif()

# Pairs that stay: resize_targets rebuilds the bloom levels that read the
# targets; the parser checks the image limit that sizes the model record.
set(kept_pairs "render/bloom|render/render_targets" "scene/model|scene/model_parse")

file(GLOB_RECURSE sources RELATIVE ${SRC} ${SRC}/*.h ${SRC}/*.cpp)
list(FILTER sources EXCLUDE REGEX "_internal\\.h$")
list(SORT sources)
set(faults "")
set(modules "")
foreach(file IN LISTS sources)
  string(REGEX REPLACE "\\.(h|cpp)$" "" module "${file}")
  list(APPEND modules "${module}")
  file(STRINGS ${SRC}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[^\"]+\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE ".*\"([^\"]+)\".*" "\\1" header "${line}")
    string(REGEX REPLACE "\\.h$" "" target "${header}")
    if(target STREQUAL module OR header MATCHES "_internal\\.h$")
      continue()
    endif()
    string(MAKE_C_IDENTIFIER "${module}" key)
    list(APPEND deps_${key} "${target}")
    set(where_${key}_${target} "${file}")
    if(target MATCHES "^app/" AND NOT module MATCHES "^app/")
      list(APPEND faults "${file} includes the application shell (${header})")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES modules)

foreach(a IN LISTS modules)
  string(MAKE_C_IDENTIFIER "${a}" ka)
  foreach(b IN LISTS deps_${ka})
    string(MAKE_C_IDENTIFIER "${b}" kb)
    if(NOT a STRLESS b OR NOT DEFINED deps_${kb})
      continue()
    endif()
    list(FIND deps_${kb} "${a}" back)
    list(FIND kept_pairs "${a}|${b}" kept)
    if(back GREATER -1 AND kept EQUAL -1)
      list(APPEND faults "${a} and ${b} include each other (${where_${ka}_${b}}, ${where_${kb}_${a}})")
    endif()
  endforeach()
endforeach()

foreach(file app/sync_tracks.h app/sync_tracks.cpp)
  file(STRINGS ${SRC}/${file} named REGEX "[Ee]ditable")
  if(named)
    list(APPEND faults "${file} names the editing program's tracks: ${named}")
  endif()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Modules that know each other:\n  ${text}")
endif()
list(LENGTH modules count)
message(STATUS "${count} modules, dependencies one way")
