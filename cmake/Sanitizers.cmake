# MORVAK_SANITIZE=address: AddressSanitizer with UndefinedBehaviorSanitizer; =thread: TSan.
if(MORVAK_SANITIZE STREQUAL "address" OR MORVAK_SANITIZE STREQUAL "ON")
  # Optimized a little, as ASan's authors advise: the per-pixel loops run twice as fast, and the
  # reports stay exact. The tests themselves stay unoptimized (see morvak_add_test).
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined -O1)
  add_link_options(-fsanitize=address,undefined)
elseif(MORVAK_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(MORVAK_SANITIZE AND NOT MORVAK_SANITIZE STREQUAL "OFF")
  message(FATAL_ERROR "MORVAK_SANITIZE is address or thread, not '${MORVAK_SANITIZE}'")
endif()

# The fuzz target's code is instrumented for coverage; ASan and UBSan catch what it breaks.
if(MORVAK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "MORVAK_FUZZ needs clang (CXX=clang++): libFuzzer is clang's")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
