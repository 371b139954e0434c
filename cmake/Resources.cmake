# Embeds the files listed in resources/resources.manifest into the binaries.
#
# Manifest lines:  <TYPE> <id-or-NAME> <file>
#   TYPE       resource type, e.g. RCDATA, CONTROLFILE (numeric types are written as #10)
#   id-or-NAME a decimal id, or a name (looked up without regard to case)
#   file       path relative to resources/, or @build/<path> for a file the build generates
# Lines starting with '#' and blank lines are ignored.
#
# The generated source holds one top-level .incbin per file, so large content
# costs the compiler nothing, and a constant table that is ready before main().

set(BC_RESOURCE_MANIFEST ${CMAKE_SOURCE_DIR}/resources/resources.manifest)

# The fuzz build's readers take their input from the fuzzer, never from the
# generated content (town, sounds, fonts, logo), so it embeds only the files
# kept in resources/ and neither builds nor runs the generators.
if(BRINDLECOURT_FUZZ)
  set(BC_EMBED_GENERATED_CONTENT OFF)
else()
  set(BC_EMBED_GENERATED_CONTENT ON)
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${BC_RESOURCE_MANIFEST})

# The build hash resource: the commit the program was built from.
execute_process(COMMAND git rev-parse --short=12 HEAD WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                OUTPUT_VARIABLE _bc_hash OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT _bc_hash)
  set(_bc_hash "unknown")
endif()
file(WRITE ${CMAKE_BINARY_DIR}/generated/BUILDHASH.tmp "${_bc_hash}")
file(COPY_FILE ${CMAKE_BINARY_DIR}/generated/BUILDHASH.tmp ${CMAKE_BINARY_DIR}/generated/BUILDHASH ONLY_IF_DIFFERENT)

file(STRINGS ${BC_RESOURCE_MANIFEST} _bc_lines)
set(_asm "")
set(_table "")
set(_deps "")
set(_index 0)
foreach(_line IN LISTS _bc_lines)
  string(STRIP "${_line}" _line)
  if(_line STREQUAL "" OR _line MATCHES "^#")
    continue()
  endif()
  string(REGEX REPLACE "[ \t]+" ";" _fields "${_line}")
  list(LENGTH _fields _n)
  if(NOT _n EQUAL 3)
    message(FATAL_ERROR "resources.manifest: bad line '${_line}'")
  endif()
  list(GET _fields 0 _type)
  list(GET _fields 1 _key)
  list(GET _fields 2 _file)
  if(_file MATCHES "^@build/generated/BUILDHASH$")
    set(_path ${CMAKE_BINARY_DIR}/generated/BUILDHASH)
  elseif(_file MATCHES "^@build/(.*)$")
    if(NOT BC_EMBED_GENERATED_CONTENT)
      continue()
    endif()
    set(_path ${CMAKE_BINARY_DIR}/${CMAKE_MATCH_1})
  else()
    set(_path ${CMAKE_SOURCE_DIR}/resources/${_file})
  endif()
  list(APPEND _deps ${_path})
  string(TOUPPER "${_type}" _type)
  if(_key MATCHES "^[0-9]+$")
    set(_id ${_key})
    set(_name "nullptr")
  else()
    set(_id -1)
    string(TOUPPER "${_key}" _uname)
    set(_name "\"${_uname}\"")
  endif()
  set(_sym "bc_res_${_index}")
  string(APPEND _asm "asm(\".section .rodata\\n.balign 16\\n.global ${_sym}\\n${_sym}:\\n.incbin \\\"${_path}\\\"\\n.global ${_sym}_end\\n${_sym}_end:\\n.byte 0\\n.previous\\n\");\n")
  string(APPEND _asm "extern \"C\" const unsigned char ${_sym}[];\nextern \"C\" const unsigned char ${_sym}_end[];\n")
  string(APPEND _table "    {\"${_type}\", ${_name}, ${_id}, ${_sym}, ${_sym}_end},\n")
  math(EXPR _index "${_index} + 1")
endforeach()

set(_src "// Generated from resources/resources.manifest; do not edit.\n#include \"Platform/ResourceTable.h\"\n\n${_asm}\nnamespace Platform {\nconst ResourceTableEntry g_ResourceTable[] = {\n${_table}    {nullptr, nullptr, -1, nullptr, nullptr},\n};\n}\n")
set(_gen ${CMAKE_BINARY_DIR}/generated/ResourceData.cpp)
file(WRITE ${_gen}.tmp "${_src}")
file(COPY_FILE ${_gen}.tmp ${_gen} ONLY_IF_DIFFERENT)

add_library(bc_resources STATIC ${_gen})
target_include_directories(bc_resources PUBLIC ${CMAKE_SOURCE_DIR}/src)
# The .incbin files are not seen by the compiler's dependency scan.
set_source_files_properties(${_gen} PROPERTIES OBJECT_DEPENDS "${_deps}")
# The compiler cache keys an object by its source and headers, never by the
# files .incbin pulls in, so a cached object would carry the old content. A
# batch object would not carry the source's dependencies on those files.
set_target_properties(bc_resources PROPERTIES CXX_COMPILER_LAUNCHER "" UNITY_BUILD OFF)
