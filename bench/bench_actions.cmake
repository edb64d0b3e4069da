target_link_libraries(${name} PRIVATE qvprint_ui qvplatform_qt Qt6::Core Qt6::Gui Qt6::Widgets Qt6::PrintSupport)
target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
