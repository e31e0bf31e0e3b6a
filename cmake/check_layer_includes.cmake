# Checks every source of each layer against the layer's DEPS file, in the
# manner of Chromium's include rules: a line "+dir" lets the layer include
# "dir/..." of the project, a line "-prefix" forbids system headers that
# begin with prefix (<prefix...>, compared case-insensitively). A layer
# always includes its own files. A folder inside a layer may have a DEPS
# file of its own, whose rules add to those of the folders above it (so
# ui/models refuses what ui/gtk may use).
# Prints each wrong-way include and fails when there is one.
#   cmake -DSOURCE_DIR=<src> -P check_layer_includes.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

file(GLOB deps_files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*/DEPS)
if(NOT deps_files)
  message(FATAL_ERROR "no layer with a DEPS file under ${SOURCE_DIR}")
endif()

# The rules of one DEPS file added to allowed and forbidden in the caller.
function(read_deps_rules deps_path)
  set(allowed_out ${allowed})
  set(forbidden_out ${forbidden})
  file(STRINGS ${deps_path} rules REGEX "^[+-]")
  foreach(rule IN LISTS rules)
    string(SUBSTRING "${rule}" 0 1 kind)
    string(SUBSTRING "${rule}" 1 -1 target)
    string(STRIP "${target}" target)
    if(kind STREQUAL "+")
      list(APPEND allowed_out ${target})
    else()
      string(TOLOWER "${target}" target)
      list(APPEND forbidden_out ${target})
    endif()
  endforeach()
  set(allowed ${allowed_out} PARENT_SCOPE)
  set(forbidden ${forbidden_out} PARENT_SCOPE)
endfunction()

set(violations 0)
set(checked 0)
foreach(deps_file IN LISTS deps_files)
  get_filename_component(layer ${deps_file} DIRECTORY)
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
       ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.cpp ${SOURCE_DIR}/${layer}/*.c)
  foreach(source IN LISTS sources)
    math(EXPR checked "${checked} + 1")
    # The layer's rules, then those of each folder down to the source's.
    set(allowed ${layer})
    set(forbidden "")
    get_filename_component(source_dir ${source} DIRECTORY)
    string(REPLACE "/" ";" folders "${source_dir}")
    set(folder "")
    foreach(part IN LISTS folders)
      string(APPEND folder "${part}")
      if(EXISTS ${SOURCE_DIR}/${folder}/DEPS)
        read_deps_rules(${SOURCE_DIR}/${folder}/DEPS)
      endif()
      string(APPEND folder "/")
    endforeach()
    file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"].*$" "\\1;\\2" parts
                           "${line}")
      list(GET parts 0 delimiter)
      list(GET parts 1 header)
      if(delimiter STREQUAL "\"")
        string(FIND "${header}" "/" slash)
        if(slash EQUAL -1)
          continue()  # a file beside the includer
        endif()
        string(SUBSTRING "${header}" 0 ${slash} top)
        if(NOT top IN_LIST allowed)
          message("wrong-way include: ${source} includes \"${header}\" (${layer} may use: ${allowed})")
          math(EXPR violations "${violations} + 1")
        endif()
      else()
        string(TOLOWER "${header}" lower_header)
        foreach(prefix IN LISTS forbidden)
          string(FIND "${lower_header}" "${prefix}" at)
          if(at EQUAL 0)
            message("forbidden include: ${source} includes <${header}> (not in ${layer})")
            math(EXPR violations "${violations} + 1")
          endif()
        endforeach()
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations GREATER 0)
  message(FATAL_ERROR "${violations} include(s) break the layers")
endif()
message("layers hold: ${checked} sources checked")
