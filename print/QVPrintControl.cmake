# ==== The print control (libqvprint) =========================================================
# The preview and printing over the print engine are a static part (also linked by the tests,
# which reach inside); the control and its automation objects make the shared library, which
# exports only its factory, its registration and the interface classes: the engine and the print
# build of the core stay hidden (the designer control links the other build of the same core
# into the same host process).
set(QVPRINT_UI_SOURCES
    FramPrint.cpp FramPrint.h
    QVReportClient.cpp QVReportClient.h
    QVReportPrinter.cpp)
list(TRANSFORM QVPRINT_UI_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
add_library(qvprint_ui STATIC ${QVPRINT_UI_SOURCES})
set_target_properties(qvprint_ui PROPERTIES AUTOMOC ON POSITION_INDEPENDENT_CODE ON)
qv_hide_symbols(qvprint_ui)
target_include_directories(qvprint_ui PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(qvprint_ui PUBLIC qvprint_engine dravik qvcontrols Qt6::Widgets Qt6::PrintSupport)

add_library(qvprint SHARED ${CMAKE_CURRENT_SOURCE_DIR}/QVPrintX.h ${CMAKE_CURRENT_SOURCE_DIR}/QVPrintXImpl.h
    ${CMAKE_CURRENT_SOURCE_DIR}/QVPrintXImpl.cpp ${CMAKE_CURRENT_SOURCE_DIR}/PQVObjects.cpp)
set_target_properties(qvprint PROPERTIES AUTOMOC ON)
qv_hide_symbols(qvprint)
target_link_libraries(qvprint PRIVATE qvprint_ui)
target_link_options(qvprint PRIVATE -Wl,--exclude-libs,ALL)
add_custom_command(TARGET qvprint POST_BUILD
    COMMAND ${QV_RUN_TOOL} $<TARGET_FILE:qvregsvr> $<TARGET_FILE:qvprint> ${CMAKE_BINARY_DIR}/lib/quilvane-classes.ini
    COMMENT "Registering the print control")

file(GLOB QVPRINT_CONTROL_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/control/*.cpp)
if(QVPRINT_CONTROL_TESTS)
    qv_add_test(test_print_control ${QVPRINT_CONTROL_TESTS})
    target_link_libraries(test_print_control PRIVATE qvprint_ui Qt6::Test)
    add_dependencies(test_print_control qvprint)
    target_compile_definitions(test_print_control PRIVATE
        QV_PRINT_TESTDATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/engine/data"
        QV_SAMPLE_REPORT="${CMAKE_SOURCE_DIR}/host/sample/Sample.qvx"
        QV_CLASSES_FILE="${CMAKE_BINARY_DIR}/lib/quilvane-classes.ini")
endif()

# One real print to a private CUPS server; its own program, since the CUPS client keeps its server.
file(GLOB QVPRINT_CUPS_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/cups/*.cpp)
if(QVPRINT_CUPS_TESTS)
    qv_add_test(test_print_cups ${QVPRINT_CUPS_TESTS})
    target_link_libraries(test_print_cups PRIVATE qvprint_ui Qt6::Test)
    target_compile_definitions(test_print_cups PRIVATE
        QV_PRINT_TESTDATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/engine/data")
endif()
