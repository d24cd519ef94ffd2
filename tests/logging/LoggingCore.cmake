# The host program of the exit case: it returns from main while a thread logs.
add_executable(kxim_exit_while_logging ${CMAKE_CURRENT_LIST_DIR}/fixtures/exit_while_logging.cpp)
target_link_libraries(kxim_exit_while_logging PRIVATE KXIM Threads::Threads)
set_target_properties(kxim_exit_while_logging PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fixtures)
add_dependencies(logging_LoggingCore_test kxim_exit_while_logging)
target_compile_definitions(logging_LoggingCore_test PRIVATE
    EXIT_WHILE_LOGGING_PROGRAM="$<TARGET_FILE:kxim_exit_while_logging>")
