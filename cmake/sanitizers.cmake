# TESK_SANITIZE=address,undefined builds everything with those sanitizers.
if(TESK_SANITIZE)
  add_compile_options(-fsanitize=${TESK_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${TESK_SANITIZE})
endif()
