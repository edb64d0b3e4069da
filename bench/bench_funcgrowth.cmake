target_link_libraries(${name} PRIVATE qvcore_design)
