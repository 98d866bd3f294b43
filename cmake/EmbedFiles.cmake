# orv_embed_files(target NAMESPACE ns FILES a.glsl b.glsl ...)
# Turns each file into a constexpr std::string_view in a generated header
# "<target>_embedded.hpp", named after the file (dots become underscores),
# so shader sources live beside their tests yet ship inside the binary.
function(orv_embed_files target)
  cmake_parse_arguments(E "" "NAMESPACE" "FILES" ${ARGN})
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/embedded)
  set(header ${out_dir}/${target}_embedded.hpp)
  set(abs_files)
  foreach(f ${E_FILES})
    get_filename_component(abs ${f} ABSOLUTE)
    list(APPEND abs_files ${abs})
  endforeach()
  add_custom_command(
    OUTPUT ${header}
    COMMAND ${CMAKE_COMMAND} -DOUT=${header} -DNS=${E_NAMESPACE} "-DFILES=${abs_files}"
            -P ${CMAKE_SOURCE_DIR}/cmake/EmbedScript.cmake
    DEPENDS ${abs_files} ${CMAKE_SOURCE_DIR}/cmake/EmbedScript.cmake
    VERBATIM)
  add_custom_target(${target}_embed DEPENDS ${header})
  add_dependencies(${target} ${target}_embed)
  target_include_directories(${target} PUBLIC ${out_dir})
endfunction()
