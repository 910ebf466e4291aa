# The I2C main board's download against the binary objcopy makes of its hex
# file: objcopy first, then the one test that compares, with the binary's
# path in its environment.
execute_process(COMMAND ${OBJCOPY} -I ihex -O binary ${HEX} ${BIN} RESULT_VARIABLE converted)
if(NOT converted EQUAL 0)
  message(FATAL_ERROR "objcopy could not convert ${HEX}")
endif()
set(ENV{KESTROLA_LSCAN_I2C_BIN} ${BIN})
set(ENV{KESTROLA_LSCAN_I2C_HEX} ${HEX})
execute_process(COMMAND ${PROGRAM} --gtest_filter=LScanBoardTest.TheI2CBoardsMainProgramIsItsHexFile
                RESULT_VARIABLE ran OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("${output}")
if(NOT ran EQUAL 0 OR NOT output MATCHES "\\[  PASSED  \\] 1 test" OR output MATCHES "SKIPPED")
  message(FATAL_ERROR "the I2C download differs from the hex file's binary")
endif()
