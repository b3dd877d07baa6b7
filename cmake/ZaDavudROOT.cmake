# Locates the ROOT wheel installed in the project's virtual environment and makes
# imported targets ROOT::<Lib> for the libraries the project links.  ROOT's own
# exported CMake configuration in the wheel points into a build-time path that
# does not exist, so it is not used.
#
# Inputs:  ZADAVUD_PYTHON  the python of the venv holding the wheel.
# Outputs: ROOT_WHEEL_DIR, ROOT_INCLUDE_DIR, ROOT_LIBRARY_DIR, ROOT_ROOTCLING,
#          ROOT_CXX_STANDARD, imported targets ROOT::Core, ROOT::RIO, ...
#          and the function zadavud_root_dictionary().

set(ZADAVUD_PYTHON "" CACHE FILEPATH "Python interpreter of the venv that holds the ROOT wheel")
if(NOT ZADAVUD_PYTHON)
  message(FATAL_ERROR "ZADAVUD_PYTHON is not set: run scripts/setup.sh (or `make build`) first")
endif()

# The package is found on the interpreter's path without importing it (an import
# would start ROOT's interpreter).
execute_process(
  COMMAND "${ZADAVUD_PYTHON}" -c
          "import os, sys; print(next(os.path.join(p, 'ROOT') for p in sys.path if os.path.isfile(os.path.join(p, 'ROOT', '__init__.py'))))"
  OUTPUT_VARIABLE ROOT_WHEEL_DIR
  OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE _root_found)
if(NOT _root_found EQUAL 0 OR NOT EXISTS "${ROOT_WHEEL_DIR}/include/RConfigure.h")
  message(FATAL_ERROR "The ROOT wheel was not found through ${ZADAVUD_PYTHON}")
endif()

set(ROOT_INCLUDE_DIR "${ROOT_WHEEL_DIR}/include")
set(ROOT_LIBRARY_DIR "${ROOT_WHEEL_DIR}/lib")
set(ROOT_BUNDLED_LIBRARY_DIR "${ROOT_WHEEL_DIR}/../root.libs")
set(ROOT_ROOTCLING "${ROOT_WHEEL_DIR}/bin/rootcling")

# The C++ standard the wheel was built with; headers refuse any other.
file(STRINGS "${ROOT_INCLUDE_DIR}/RConfigure.h" _root_cplusplus REGEX "define ROOT__cplusplus")
string(REGEX MATCH "20[0-9][0-9]" _root_cplusplus_year "${_root_cplusplus}")
string(SUBSTRING "${_root_cplusplus_year}" 2 2 ROOT_CXX_STANDARD)
file(STRINGS "${ROOT_INCLUDE_DIR}/ROOT/RVersion.hxx" _root_version
     REGEX "define ROOT_VERSION_(MAJOR|MINOR|PATCH) ")
set(ROOT_VERSION_STRING "")
foreach(_part IN ITEMS MAJOR MINOR PATCH)
  string(REGEX MATCH "ROOT_VERSION_${_part} +([0-9]+)" _match "${_root_version}")
  if(_match)
    list(APPEND ROOT_VERSION_STRING "${CMAKE_MATCH_1}")
  endif()
endforeach()
string(REPLACE ";" "." ROOT_VERSION_STRING "${ROOT_VERSION_STRING}")
message(STATUS "ROOT ${ROOT_VERSION_STRING} (C++${ROOT_CXX_STANDARD}) from ${ROOT_WHEEL_DIR}")

foreach(_lib IN ITEMS Core RIO Tree Hist Gpad Graf Graf3d MathCore Net Thread Imt TreePlayer
                      Matrix MultiProc)
  if(NOT TARGET ROOT::${_lib})
    add_library(ROOT::${_lib} SHARED IMPORTED GLOBAL)
    set_target_properties(ROOT::${_lib} PROPERTIES
      IMPORTED_LOCATION "${ROOT_LIBRARY_DIR}/lib${_lib}.so"
      INTERFACE_INCLUDE_DIRECTORIES "${ROOT_INCLUDE_DIR}"
      # Some wheel libraries need bundled ones (root.libs) at link time.
      INTERFACE_LINK_OPTIONS "LINKER:-rpath-link,${ROOT_BUNDLED_LIBRARY_DIR}")
  endif()
endforeach()

# zadavud_root_dictionary(<target> NAME <dict> HEADERS <h>... LINKDEF <file>
#                         [INCLUDE_DIRS <dir>...])
# Generates <dict>.cxx with the wheel's rootcling and adds it to <target>.
# rootcling also writes lib<target>_rdict.pcm and lib<target>.rootmap beside
# lib<target>.so, so ROOT finds the classes of a library it has only loaded and
# loads the library by itself when it meets one of its classes in a file.
# HEADERS are given as they are included (e.g. ZaDavud/T2Tank.h).
function(zadavud_root_dictionary target)
  cmake_parse_arguments(DICT "" "NAME;LINKDEF" "HEADERS;INCLUDE_DIRS" ${ARGN})
  set(_out_dir "${CMAKE_CURRENT_BINARY_DIR}")
  set(_lib_dir "${CMAKE_LIBRARY_OUTPUT_DIRECTORY}")
  set(_lib_name "lib${target}.so")
  set(_includes)
  foreach(_dir IN LISTS DICT_INCLUDE_DIRS)
    list(APPEND _includes "-I${_dir}")
  endforeach()
  set(_depends)
  foreach(_header IN LISTS DICT_HEADERS)
    foreach(_dir IN LISTS DICT_INCLUDE_DIRS)
      if(EXISTS "${_dir}/${_header}")
        list(APPEND _depends "${_dir}/${_header}")
      endif()
    endforeach()
  endforeach()
  add_custom_command(
    OUTPUT "${_out_dir}/${DICT_NAME}.cxx" "${_lib_dir}/lib${target}_rdict.pcm"
           "${_lib_dir}/lib${target}.rootmap"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${_lib_dir}"
    COMMAND "${ROOT_ROOTCLING}" -f "${_out_dir}/${DICT_NAME}.cxx"
            -s "${_lib_dir}/${_lib_name}" -rml "${_lib_name}" -rmf "${_lib_dir}/lib${target}.rootmap"
            ${_includes} ${DICT_HEADERS} "${DICT_LINKDEF}"
    DEPENDS ${_depends} "${DICT_LINKDEF}"
    COMMENT "Generating ROOT dictionary ${DICT_NAME} for ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE "${_out_dir}/${DICT_NAME}.cxx")
  install(FILES "${_lib_dir}/lib${target}_rdict.pcm" "${_lib_dir}/lib${target}.rootmap"
          DESTINATION ${CMAKE_INSTALL_LIBDIR})
endfunction()
