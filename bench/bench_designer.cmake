target_link_libraries(${name} PRIVATE qvdesign_surface Qt6::Test)
