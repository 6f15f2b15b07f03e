# Every target links tesk_warnings PRIVATE; CI builds with TESK_WERROR=ON.
add_library(tesk_warnings INTERFACE)
target_compile_options(tesk_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow)
if(TESK_WERROR)
  target_compile_options(tesk_warnings INTERFACE -Werror)
endif()
