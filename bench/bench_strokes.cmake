target_link_libraries(${name} PRIVATE qvcore_design qvplatform_qt Qt6::Core Qt6::Gui)
target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
