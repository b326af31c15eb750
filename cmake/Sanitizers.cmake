# KORALITH_SANITIZE=address,undefined instruments every target (use with a Debug or RelWithDebInfo build).
if(KORALITH_SANITIZE)
  add_compile_options(-fsanitize=${KORALITH_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${KORALITH_SANITIZE})
endif()
