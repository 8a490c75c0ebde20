# Fails when the project's target graph has a cycle: every library must build on the
# ones below it only (platform, engine, then game, cabinet and network client, then
# the program that composes them).
#
#   cmake -DSOURCE_DIR=<source> -DWORK_DIR=<scratch> [-DDOT_FILE=<file>] -P target_graph_check.cmake
#
# Configures the project into WORK_DIR with --graphviz and checks the graph it writes;
# with DOT_FILE it checks that file instead (the test of this check feeds it a cycle).
# The check strips, round after round, every target that starts or ends no remaining
# link; whatever is left lies on a cycle.
cmake_minimum_required(VERSION 3.25)

if(NOT DOT_FILE)
  file(REMOVE_RECURSE "${WORK_DIR}")
  file(MAKE_DIRECTORY "${WORK_DIR}")
  set(DOT_FILE "${WORK_DIR}/targets.dot")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK_DIR}/build" -G Ninja "--graphviz=${DOT_FILE}"
    RESULT_VARIABLE configured OUTPUT_QUIET ERROR_VARIABLE configureErrors)
  if(NOT configured EQUAL 0)
    message(FATAL_ERROR "configuring the project failed:\n${configureErrors}")
  endif()
endif()

file(STRINGS "${DOT_FILE}" lines)
set(nodes "")
set(edges "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]*\"([^\"]+)\" \\[ label *= *\"([^\"]+)\"")
    list(APPEND nodes "${CMAKE_MATCH_1}")
    set("name_${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
  elseif(line MATCHES "^[ \t]*\"([^\"]+)\" -> \"([^\"]+)\"")
    list(APPEND edges "${CMAKE_MATCH_1}>${CMAKE_MATCH_2}")
  endif()
endforeach()
list(LENGTH nodes nodeCount)
if(nodeCount EQUAL 0)
  message(FATAL_ERROR "no targets found in ${DOT_FILE}")
endif()

# A target that no remaining target links, or that links no remaining target, cannot
# lie on a cycle: take it away with its links, round after round.
while(TRUE)
  set(linked "")
  set(linking "")
  foreach(edge IN LISTS edges)
    string(REPLACE ">" ";" ends "${edge}")
    list(GET ends 0 from)
    list(GET ends 1 to)
    list(APPEND linking "${from}")
    list(APPEND linked "${to}")
  endforeach()
  set(free "")
  foreach(node IN LISTS nodes)
    if(NOT node IN_LIST linked OR NOT node IN_LIST linking)
      list(APPEND free "${node}")
    endif()
  endforeach()
  if(free STREQUAL "")
    break()
  endif()
  list(REMOVE_ITEM nodes ${free})
  set(kept "")
  foreach(edge IN LISTS edges)
    string(REPLACE ">" ";" ends "${edge}")
    list(GET ends 0 from)
    list(GET ends 1 to)
    if(NOT from IN_LIST free AND NOT to IN_LIST free)
      list(APPEND kept "${edge}")
    endif()
  endforeach()
  set(edges "${kept}")
endwhile()

if(NOT nodes STREQUAL "")
  set(names "")
  foreach(node IN LISTS nodes)
    list(APPEND names "${name_${node}}")
  endforeach()
  list(JOIN names ", " names)
  message(FATAL_ERROR "the target graph has a cycle through: ${names}")
endif()
message(STATUS "target graph: ${nodeCount} targets, no cycle")
