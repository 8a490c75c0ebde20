# Fails when a lower layer includes a header of a layer above it: the platform layers
# include only themselves and the system's headers, the engine's base (engine/ without
# engine/program/) only the platform layers and itself. The target graph check sees
# links; this sees the includes a link could hide.
#
#   cmake -DSOURCE_DIR=<source> -P include_rule_check.cmake
cmake_minimum_required(VERSION 3.25)

set(violations "")
function(check_layer folder forbidden)
  file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(file IN LISTS files)
    if(file MATCHES "^engine/program/")
      continue()
    endif()
    file(STRINGS "${SOURCE_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      if(line MATCHES "\"(${forbidden})/")
        string(STRIP "${line}" line)
        list(APPEND violations "${file}: ${line}")
      endif()
    endforeach()
  endforeach()
  set(violations "${violations}" PARENT_SCOPE)
endfunction()

check_layer(platform "engine|game|cabinet|netclient|service")
check_layer(engine "engine/program|game|cabinet|netclient|service")

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "a lower layer includes a layer above it:\n  ${text}")
endif()
message(STATUS "include rule: platform <- engine base <- cabinet, netclient, game <- engine/program")
