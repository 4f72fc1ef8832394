# cmake -DSOURCE_DIR=<clone> -P tests/support/CheckMapNames.cmake
#
# Every name that the map of the code (docs/ARCHITECTURE.md) and the folders'
# README.md files (not the top one, not those of tests/data/) give in
# backticks as a path must exist in the tree:
# - a name with '/' is a path from the top of the clone, or, in a folder's
#   README.md, from that folder; "<...>" and "*" in it stand for any part of
#   one name (at least one path must match); a unit named without its
#   extension ("app/core/Tarray") exists when its .h or .cpp does;
# - a name without '/' that ends in an extension (a dot, then a letter and
#   letters or digits) is a file name that must exist somewhere below the
#   document's folder (the whole clone for the map).
# Backticked texts with a space, '=', '::', '(' or a leading '-', '/', '$' or
# "../" are commands, options, code or places outside the tree: not checked.
# Fails naming each name that does not exist, with its document.

cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "CheckMapNames: SOURCE_DIR is not set")
endif()
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)

# Every file of the tree below <folder>, relative to the clone, leaving out
# the build folders and git's.
function(tree_files result folder)
  file(GLOB entries LIST_DIRECTORIES true "${folder}/*")
  set(files)
  foreach(entry IN LISTS entries)
    file(RELATIVE_PATH relative "${SOURCE_DIR}" "${entry}")
    if(relative MATCHES "^(build|build-[^/]*|\\.git)$")
      continue()
    endif()
    if(IS_DIRECTORY "${entry}")
      file(GLOB_RECURSE below LIST_DIRECTORIES false RELATIVE "${SOURCE_DIR}" "${entry}/*")
      list(APPEND files ${below})
    else()
      list(APPEND files "${relative}")
    endif()
  endforeach()
  set(${result} "${files}" PARENT_SCOPE)
endfunction()

tree_files(all_files "${SOURCE_DIR}")
set(documents "${SOURCE_DIR}/docs/ARCHITECTURE.md")
foreach(file IN LISTS all_files)
  # The folders' maps; the top README and the notes beside test data are not.
  if(file MATCHES "/README\\.md$" AND NOT file MATCHES "^tests/data/")
    list(APPEND documents "${SOURCE_DIR}/${file}")
  endif()
endforeach()

set(missing)
set(checked 0)
foreach(document IN LISTS documents)
  if(NOT EXISTS "${document}")
    list(APPEND missing "the document ${document} itself")
    continue()
  endif()
  file(RELATIVE_PATH document_name "${SOURCE_DIR}" "${document}")
  if(document_name STREQUAL "docs/ARCHITECTURE.md")
    set(base "${SOURCE_DIR}")
  else()
    get_filename_component(base "${document}" DIRECTORY)
  endif()
  # The file names below the document's folder, for the bare names.
  file(RELATIVE_PATH base_relative "${SOURCE_DIR}" "${base}")
  set(names_below)
  foreach(file IN LISTS all_files)
    if(base_relative STREQUAL "" OR file MATCHES "^${base_relative}/")
      get_filename_component(name "${file}" NAME)
      list(APPEND names_below "${name}")
    endif()
  endforeach()
  file(READ "${document}" text)
  # CMake lists split at ';': no name of the tree holds one.
  string(REPLACE ";" " " text "${text}")
  string(REGEX MATCHALL "`[^`\n]+`" spans "${text}")
  foreach(span IN LISTS spans)
    string(REGEX REPLACE "^`(.*)`$" "\\1" name "${span}")
    if(name MATCHES "[ =(]|::" OR name MATCHES "^([-/$]|\\.\\./)")
      continue()
    endif()
    if(name MATCHES "/")
      math(EXPR checked "${checked} + 1")
      string(REGEX REPLACE "/+$" "" path "${name}")
      string(REGEX REPLACE "<[^>/]*>" "*" pattern "${path}")
      set(found FALSE)
      foreach(root IN ITEMS "${base}" "${SOURCE_DIR}")
        if(pattern MATCHES "\\*")
          file(GLOB matches LIST_DIRECTORIES true "${root}/${pattern}")
          if(matches)
            set(found TRUE)
          endif()
        elseif(EXISTS "${root}/${path}" OR EXISTS "${root}/${path}.h" OR EXISTS "${root}/${path}.cpp")
          set(found TRUE)
        endif()
      endforeach()
      if(NOT found)
        list(APPEND missing "${document_name}: ${name}")
      endif()
    elseif(name MATCHES "^[A-Za-z0-9_.+-]+\\.[A-Za-z][A-Za-z0-9]*$")
      math(EXPR checked "${checked} + 1")
      if(NOT name IN_LIST names_below)
        list(APPEND missing "${document_name}: ${name}")
      endif()
    endif()
  endforeach()
endforeach()

if(missing)
  list(REMOVE_DUPLICATES missing)
  string(REPLACE ";" "\n  " listed "${missing}")
  message(FATAL_ERROR "Names the map gives that are not in the tree:\n  ${listed}")
endif()
list(LENGTH documents document_count)
message(STATUS "CheckMapNames: ${checked} names in ${document_count} documents, all in the tree")
