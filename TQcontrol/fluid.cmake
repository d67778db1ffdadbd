# Compiles one layout file: cmake -DFLUID=... -DLAYOUT=... -DCXX=... -DH=... -P fluid.cmake
# fluid leaves out an image it cannot read, says so and still succeeds, so
# anything it says fails the build instead of shipping a page without icons.
execute_process(COMMAND ${FLUID} -c -o ${CXX} -h ${H} ${LAYOUT}
  RESULT_VARIABLE _status ERROR_VARIABLE _complaints)
if(NOT _status EQUAL 0 OR NOT _complaints STREQUAL "")
  file(REMOVE ${CXX} ${H})
  message(FATAL_ERROR "fluid ${LAYOUT} (status ${_status}):\n${_complaints}")
endif()
