# Every target of the project links morvak_warnings, so the flags below are applied, not just defined.
add_library(morvak_warnings INTERFACE)
target_compile_options(morvak_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
  -Wcast-align -Wimplicit-fallthrough)
if(MORVAK_WERROR)
  target_compile_options(morvak_warnings INTERFACE -Werror)
endif()
