# One static library per source folder, made of every .cpp file in it.
function(amplora_library name)
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${_sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${wxWidgets_LIBRARIES} Threads::Threads ${ARGN})
endfunction()

# One GoogleTest program per test folder; GUI programs run on a virtual screen of their own.
function(amplora_test_program name)
  cmake_parse_arguments(T "GUI" "" "LIBS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${_sources})
  if(T_GUI)
    target_link_libraries(${name} PRIVATE amplora_test_main_gui)
  else()
    target_link_libraries(${name} PRIVATE amplora_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  if(T_GUI)
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/xvfb-test.sh 1280x1024 $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT 900)
endfunction()

# Compiles files into a target as data blocks (see EmbeddedBlock in
# libs/wxkr/guiutils.h): each file becomes the block embedded_<name>, its name
# without extension made an identifier. The target must link wxkr.
set(AMPLORA_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedFile.cmake)
function(amplora_embed_files target)
  foreach(_file ${ARGN})
    get_filename_component(_path ${_file} ABSOLUTE)
    get_filename_component(_name ${_file} NAME_WE)
    string(MAKE_C_IDENTIFIER "embedded_${_name}" _symbol)
    set(_out ${CMAKE_CURRENT_BINARY_DIR}/embedded/${_symbol}.cpp)
    add_custom_command(
      OUTPUT ${_out}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${_path} -DOUTPUT=${_out} -DSYMBOL=${_symbol} -P ${AMPLORA_EMBED_SCRIPT}
      DEPENDS ${_path} ${AMPLORA_EMBED_SCRIPT}
      COMMENT "Embedding ${_file}"
      VERBATIM)
    target_sources(${target} PRIVATE ${_out})
  endforeach()
endfunction()
