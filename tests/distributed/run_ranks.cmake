# cmake -DRUNNER=koralith-run -DMPIEXEC=mpirun -DCASE_FILE=case.cmake -P run_ranks.cmake
# Runs one case (CASE_FILE, written by CMakeLists.txt) under mpirun at each rank count and
# compares its table with that of one process: byte for byte, or, for an approximate search, by
# the share of neighbours both find (RECALL).
include(${CASE_FILE})

file(REMOVE_RECURSE ${CASE_WORK})
file(MAKE_DIRECTORY ${CASE_WORK})
set(ENV{OMP_DYNAMIC} FALSE)
set(ENV{OMP_NUM_THREADS} 8)

if(CASE_TRANSPORT STREQUAL "tcp")
  # TCP over loopback between the ranks (and for mpirun's own links): Open MPI leaves loopback out
  # unless it is named.
  set(transport --mca btl self,tcp --mca btl_tcp_if_include lo --mca oob_tcp_if_include lo)
else()
  set(transport --mca btl self,vader)
endif()

# NN_Idx cells of every row of a KNN table, as "row:neighbour" entries.
function(neighbour_entries file out)
  file(STRINGS ${file} lines)
  list(POP_FRONT lines header)
  set(entries)
  foreach(line IN LISTS lines)
    string(REPLACE "," ";" cells "${line}")
    list(GET cells 1 row)
    list(LENGTH cells count)
    math(EXPR last "${count} - 1")
    foreach(i RANGE 2 ${last} 2)
      list(GET cells ${i} neighbour)
      if(NOT neighbour STREQUAL "")
        list(APPEND entries "${row}:${neighbour}")
      endif()
    endforeach()
  endforeach()
  set(${out} ${entries} PARENT_SCOPE)
endfunction()

foreach(ranks IN LISTS CASE_RANKS)
  set(one ${CASE_WORK}/one_${ranks}.csv)
  set(out ${CASE_WORK}/ranks_${ranks}.csv)
  file(WRITE ${out} "kept from before the run\n")
  math(EXPR one_threads "${CASE_THREADS} * ${ranks}")
  if(NOT CASE_ALL_THREADS)
    set(one_threads ${CASE_THREADS})
  endif()
  execute_process(COMMAND ${RUNNER} ${CASE_ARGS} ${CASE_ONE_ARGS} --set ncpu=${one_threads}
                          -q --out ${one}
                  RESULT_VARIABLE one_exit ERROR_VARIABLE one_errors)
  if(NOT one_exit EQUAL 0)
    message(FATAL_ERROR "${CASE_NAME}: one process exited with ${one_exit}:\n${one_errors}")
  endif()
  # timeout's TERM lets mpirun end its ranks; a kill of mpirun alone would leave them running.
  execute_process(COMMAND timeout --kill-after=10 120 ${MPIEXEC} --oversubscribe --bind-to none
                          -n ${ranks} ${transport} ${RUNNER} ${CASE_ARGS} --set ncpu=${CASE_THREADS}
                          -q --out ${out}
                  RESULT_VARIABLE exit_code ERROR_VARIABLE errors TIMEOUT 150)
  execute_process(COMMAND pgrep -f -- "--out ${out}" OUTPUT_VARIABLE left)
  if(left)
    message(FATAL_ERROR "${CASE_NAME}: ${ranks} ranks left processes behind: ${left}")
  endif()
  if(NOT exit_code EQUAL 0)
    message(FATAL_ERROR "${CASE_NAME}: ${ranks} ranks exited with ${exit_code}:\n${errors}")
  endif()
  if(CASE_RECALL)
    neighbour_entries(${one} expected)
    neighbour_entries(${out} found)
    list(LENGTH expected wanted)
    set(common ${found})
    list(REMOVE_ITEM common "")
    set(missing ${expected})
    list(REMOVE_ITEM missing ${found})
    list(LENGTH missing missed)
    math(EXPR per_mille "1000 * (${wanted} - ${missed}) / ${wanted}")
    if(per_mille LESS CASE_RECALL)
      message(FATAL_ERROR "${CASE_NAME}: ${ranks} ranks found ${per_mille}/1000 of the "
                          "neighbours of one process, fewer than ${CASE_RECALL}")
    endif()
    message(STATUS "${CASE_NAME}: ${ranks} ranks, recall ${per_mille}/1000")
  else()
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${one} ${out}
                    RESULT_VARIABLE different)
    if(different)
      message(FATAL_ERROR "${CASE_NAME}: the table of ${ranks} ranks differs from one process's "
                          "(${one}, ${out})")
    endif()
  endif()
  # Nothing but the two tables: no temporary file is left beside the output.
  file(GLOB left RELATIVE ${CASE_WORK} ${CASE_WORK}/* ${CASE_WORK}/.*)
  list(REMOVE_ITEM left one_${ranks}.csv ranks_${ranks}.csv)
  foreach(earlier IN LISTS CASE_RANKS)
    list(REMOVE_ITEM left one_${earlier}.csv ranks_${earlier}.csv)
  endforeach()
  if(left)
    message(FATAL_ERROR "${CASE_NAME}: ${ranks} ranks left ${left} in ${CASE_WORK}")
  endif()
endforeach()
