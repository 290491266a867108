# Instruments the whole build for the fuzz targets: coverage for libFuzzer in every library,
# AddressSanitizer and UndefinedBehaviorSanitizer everywhere. Only clang has libFuzzer.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "ORVDESK_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
endif()
if(ORVDESK_SANITIZE)
  message(FATAL_ERROR "ORVDESK_FUZZ already builds with the sanitizers: leave ORVDESK_SANITIZE off")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                    -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
