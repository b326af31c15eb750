# KORALITH_SANITIZE=address,undefined instruments every target (use with a Debug or RelWithDebInfo build).
# KORALITH_SANITIZE=thread (clang) is ThreadSanitizer; OpenMP regions need the runtime's Archer
# tool at run time (make tsan sets it up).
if(KORALITH_SANITIZE)
  add_compile_options(-fsanitize=${KORALITH_SANITIZE} -fno-omit-frame-pointer)
  if(KORALITH_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
  add_link_options(-fsanitize=${KORALITH_SANITIZE})
endif()

# KORALITH_FUZZ: every target carries libFuzzer's coverage and AddressSanitizer and
# UndefinedBehaviorSanitizer; the harnesses of fuzz/ link libFuzzer itself.
if(KORALITH_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KORALITH_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
