target_link_libraries(${name} PRIVATE qvdesign_surface)
