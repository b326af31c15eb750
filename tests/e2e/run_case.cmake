# cmake -DRUNNER=koralith-run -DCASE_FILE=case.cmake -P run_case.cmake
# Runs one golden case (CASE_FILE, written by tests/e2e/CMakeLists.txt) and compares what it gives
# with the files of its expected folder byte for byte. With KORALITH_E2E_REGENERATE=1 in the
# environment it writes those files instead (tests/e2e/regenerate.sh), but still checks the exit
# code, which the table states by hand.
include(${CASE_FILE})

set(kept_before "kept from before the run\n")
file(REMOVE_RECURSE ${CASE_WORK})
file(MAKE_DIRECTORY ${CASE_WORK})
set(out ${CASE_WORK}/out.csv)
set(arguments ${CASE_ARGS})
if(NOT CASE_OUTPUT STREQUAL "stdout")
  # A stopped or failed run must leave what --out held alone.
  file(WRITE ${out} "${kept_before}")
  list(APPEND arguments --out ${out})
endif()

# ncpu 4 must mean 4 threads on any machine and whatever the caller's environment says.
set(ENV{OMP_NUM_THREADS} 4)
set(ENV{OMP_DYNAMIC} FALSE)
execute_process(COMMAND ${RUNNER} ${arguments}
                WORKING_DIRECTORY ${CASE_WORK}
                OUTPUT_FILE ${CASE_WORK}/stdout.txt
                ERROR_FILE ${CASE_WORK}/stderr.txt
                RESULT_VARIABLE exit_code)

file(READ ${CASE_WORK}/stderr.txt stderr_text)
if(NOT exit_code STREQUAL CASE_EXIT)
  message(FATAL_ERROR "${CASE_NAME}: koralith-run exited with ${exit_code}, not ${CASE_EXIT}\n"
                      "stderr:\n${stderr_text}")
endif()

# The lines of the log that say what went wrong, as the user reads them. (Line by line, not as a
# list: the lines may hold semicolons.)
set(errors "")
set(rest "${stderr_text}")
while(NOT rest STREQUAL "")
  string(FIND "${rest}" "\n" end)
  if(end EQUAL -1)
    set(line "${rest}")
    set(rest "")
  else()
    string(SUBSTRING "${rest}" 0 ${end} line)
    math(EXPR end "${end} + 1")
    string(SUBSTRING "${rest}" ${end} -1 rest)
  endif()
  if(line MATCHES "^ERROR")
    string(APPEND errors "${line}\n")
  endif()
endwhile()
file(WRITE ${CASE_WORK}/errors.txt "${errors}")

# Which file of the work folder each expected file is compared with.
set(compared)
if(CASE_OUTPUT STREQUAL "table")
  list(APPEND compared "expected.csv=out.csv")
elseif(CASE_OUTPUT STREQUAL "stdout")
  list(APPEND compared "stdout.txt=stdout.txt")
else()
  file(READ ${out} after)
  if(NOT after STREQUAL kept_before)
    string(SUBSTRING "${after}" 0 400 after)
    message(FATAL_ERROR "${CASE_NAME}: --out was replaced, it should keep what it held; it "
                        "begins:\n${after}")
  endif()
endif()
if(CASE_ERRORS)
  list(APPEND compared "errors.txt=errors.txt")
endif()

# Where two texts first differ: the line number and both lines.
function(describe_difference expected_file actual_file)
  file(READ ${expected_file} expected)
  file(READ ${actual_file} actual)
  string(LENGTH "${expected}" expected_length)
  string(LENGTH "${actual}" actual_length)
  # The longest common prefix, by bisection (a prefix equal in both has equal prefixes).
  set(low 0)
  set(high ${expected_length})
  if(actual_length LESS high)
    set(high ${actual_length})
  endif()
  while(low LESS high)
    math(EXPR middle "(${low} + ${high} + 1) / 2")
    string(SUBSTRING "${expected}" 0 ${middle} a)
    string(SUBSTRING "${actual}" 0 ${middle} b)
    if(a STREQUAL b)
      set(low ${middle})
    else()
      math(EXPR high "${middle} - 1")
    endif()
  endwhile()
  string(SUBSTRING "${expected}" 0 ${low} common)
  string(REGEX MATCHALL "\n" breaks "${common}")
  list(LENGTH breaks line)
  math(EXPR line "${line} + 1")
  string(FIND "${common}" "\n" line_start REVERSE)
  math(EXPR line_start "${line_start} + 1")
  foreach(side expected actual)
    string(SUBSTRING "${${side}}" ${line_start} -1 rest)
    string(FIND "${rest}" "\n" line_end)
    string(SUBSTRING "${rest}" 0 ${line_end} ${side}_line)
  endforeach()
  message("  first difference at line ${line}:\n"
          "    expected: ${expected_line}\n"
          "    actual:   ${actual_line}\n"
          "  diff -u ${expected_file} ${actual_file}")
endfunction()

set(failed FALSE)
foreach(pair IN LISTS compared)
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 expected_name)
  list(GET pair 1 actual_name)
  set(expected_file ${CASE_EXPECTED}/${expected_name})
  set(actual_file ${CASE_WORK}/${actual_name})
  if("$ENV{KORALITH_E2E_REGENERATE}" STREQUAL "1")
    file(MAKE_DIRECTORY ${CASE_EXPECTED})
    file(COPY_FILE ${actual_file} ${expected_file})
    continue()
  endif()
  if(NOT EXISTS ${expected_file})
    message("${CASE_NAME}: no ${expected_file} (tests/e2e/regenerate.sh writes it)")
    set(failed TRUE)
    continue()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${expected_file} ${actual_file}
                  RESULT_VARIABLE different)
  if(different)
    message("${CASE_NAME}: ${actual_name} differs from ${expected_file}")
    describe_difference(${expected_file} ${actual_file})
    set(failed TRUE)
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "${CASE_NAME}: the output is not the golden one; a change that alters a "
                      "result regenerates its golden file and says why (tests/e2e/README.md)")
endif()
