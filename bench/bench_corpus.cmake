target_link_libraries(${name} PRIVATE qvprint_ui qvplatform_qt Qt6::Widgets Qt6::Gui)
target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
