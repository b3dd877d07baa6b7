# zadavud_add_component(<name> SOURCES <src>... [DEPENDS <target>...]
#                       [INCLUDE_DIR <dir>] [HEADERS_DIR <dir>])
# One shared library per component: target <name>, alias ZaDavud::<alias>,
# exported and installed with its public headers.
function(zadavud_add_component name)
  cmake_parse_arguments(C "" "ALIAS;INCLUDE_DIR;HEADERS_DIR" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} SHARED ${C_SOURCES})
  zadavud_strict_warnings(${name})
  if(NOT C_ALIAS)
    set(C_ALIAS ${name})
  endif()
  add_library(ZaDavud::${C_ALIAS} ALIAS ${name})
  set_target_properties(${name} PROPERTIES EXPORT_NAME ${C_ALIAS})
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${C_INCLUDE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_link_libraries(${name} PUBLIC ${C_DEPENDS})
  # For the environment script: the interpreter finds the public headers here.
  set_property(GLOBAL APPEND PROPERTY ZADAVUD_PUBLIC_INCLUDE_DIRS "${C_INCLUDE_DIR}")
  install(TARGETS ${name} EXPORT ZaDavudTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  if(C_HEADERS_DIR)
    get_filename_component(_hdir_name "${C_HEADERS_DIR}" NAME)
    install(DIRECTORY "${C_HEADERS_DIR}/" DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${_hdir_name}
            FILES_MATCHING PATTERN "*.h" PATTERN "LinkDef*" EXCLUDE)
  endif()
endfunction()
