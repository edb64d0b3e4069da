target_link_libraries(${name} PRIVATE qvdesign_doc qvcontrols qvplatform_qt qvplatform Qt6::Widgets Qt6::Gui)
add_dependencies(${name} qvprint)
target_compile_definitions(${name} PRIVATE QV_CLASSES_FILE="${CMAKE_BINARY_DIR}/lib/quilvane-classes.ini")
