# Fails when a layer includes a header of a layer above it (or of one beside it that it
# must not know). The layers, each including only those before it and the system's
# headers:
#
#   platform/                   nothing of ours
#   engine/ (not engine/program/)  the platform layers
#   cabinet/                    and the engine base
#   netclient/pipe/             the platform layers only (the service builds it too)
#   netclient/client/           the platform layers and netclient/pipe/
#   netclient/ (the rest)       and cabinet/
#   game/                       and netclient/
#   engine/program/             everything above: it composes the program
#   service/                    the platform layers and netclient/pipe/ only
#
# and none of them tools/ or tests/. Inside game/, the rules of a field (game/rules/; a
# new file of the rules goes there) include no header of game/ but each other's: they
# report to the play scene and the lesson through game/rules/rule_events.h. The target
# graph check sees links; this sees the includes a link could hide.
#
#   cmake -DSOURCE_DIR=<source> -P include_rule_check.cmake
cmake_minimum_required(VERSION 3.25)

set(violations "")
# check_layer(<folder> [EXCEPT <subfolders>...] FORBID <include path regexes>...): no
# file under <folder> (but those under the excepted subfolders, which have rules of
# their own) includes "<path>" where <path> matches one of the regexes from its start.
function(check_layer folder)
  cmake_parse_arguments(ARG "" "" "EXCEPT;FORBID" ${ARGN})
  list(JOIN ARG_FORBID "|" forbidden)
  file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(file IN LISTS files)
    set(excepted FALSE)
    foreach(sub IN LISTS ARG_EXCEPT)
      if(file MATCHES "^${sub}/")
        set(excepted TRUE)
      endif()
    endforeach()
    if(excepted)
      continue()
    endif()
    file(STRINGS "${SOURCE_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX MATCH "\"([^\"]*)\"" quoted "${line}")
      if(CMAKE_MATCH_1 MATCHES "^(${forbidden})")
        string(STRIP "${line}" line)
        list(APPEND violations "${file}: ${line}")
      endif()
    endforeach()
  endforeach()
  set(violations "${violations}" PARENT_SCOPE)
endfunction()

# check_inner(<folder> WITHIN <parent>): no file under <folder> includes a header of
# <parent> outside <folder>.
function(check_inner folder)
  cmake_parse_arguments(ARG "" "WITHIN" "" ${ARGN})
  file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(file IN LISTS files)
    file(STRINGS "${SOURCE_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX MATCH "\"([^\"]*)\"" quoted "${line}")
      set(path "${CMAKE_MATCH_1}")  # the next MATCHES overwrites the match
      if(path MATCHES "^${ARG_WITHIN}/" AND NOT path MATCHES "^${folder}/")
        string(STRIP "${line}" line)
        list(APPEND violations "${file}: ${line}")
      endif()
    endforeach()
  endforeach()
  set(violations "${violations}" PARENT_SCOPE)
endfunction()

set(outside "service/|tools/|tests/")
set(netclient_top "netclient/[^/]+$")  # netclient/'s own files, not its subfolders
check_layer(platform FORBID "engine/|game/|cabinet/|netclient/" ${outside})
check_layer(engine EXCEPT engine/program FORBID "engine/program/|game/|cabinet/|netclient/" ${outside})
check_layer(cabinet FORBID "engine/program/|game/|netclient/" ${outside})
check_layer(netclient/pipe FORBID "engine/|game/|cabinet/|netclient/client/" ${netclient_top} ${outside})
check_layer(netclient/client FORBID "engine/|game/|cabinet/" ${netclient_top} ${outside})
check_layer(netclient EXCEPT netclient/pipe netclient/client FORBID "engine/program/|game/" ${outside})
check_layer(game FORBID "engine/program/" ${outside})
check_layer(engine/program FORBID ${outside})
check_inner(game/rules WITHIN game)
check_layer(service FORBID "engine/|game/|cabinet/|netclient/client/" ${netclient_top} "tools/|tests/")

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "a layer includes a header it must not:\n  ${text}")
endif()
message(STATUS "include rule: platform <- engine base <- cabinet <- netclient <- game <- engine/program; "
               "platform <- netclient/pipe <- netclient/client, service; game's rules <- game's screens")
