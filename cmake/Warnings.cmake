# Warnings on for every target of ours; KORALITH_WERROR makes them errors (CI builds with it, so a
# warning that slips into one of its builds fails the run instead of scrolling past).
option(KORALITH_WERROR "Treat the project's compiler warnings as errors" OFF)

function(koralith_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow)
  set_target_properties(${target} PROPERTIES COMPILE_WARNING_AS_ERROR ${KORALITH_WERROR})
endfunction()
