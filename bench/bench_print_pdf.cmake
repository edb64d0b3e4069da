target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(${name} PRIVATE qvcontrols qvplatform_qt qvplatform cindral Qt6::Widgets Qt6::Gui Qt6::Sql ${CMAKE_DL_LIBS})
add_dependencies(${name} qvprint QuilvaneI)
target_compile_definitions(${name} PRIVATE QV_CLASSES_FILE="${CMAKE_BINARY_DIR}/lib/quilvane-classes.ini"
    QV_DRIVER_LIBRARY="$<TARGET_FILE:QuilvaneI>"
    QV_REPORTLAB_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/print_pdf_reportlab.py")
