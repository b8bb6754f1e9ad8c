# Both programs are built from one tree. `rtu` links the libraries of the current generation;
# `rtu_legacy` (the earlier board) links a variant of each library, built from the same sources
# compiled with RTU_LEGACY=1, in which a file legacy/<dir>/<path>.cpp replaces <dir>/<path>.cpp
# and a file under legacy/<dir>/ without a shared counterpart is added. A behaviour that differs
# as a whole lives in such a file; a difference of layout or table is a constexpr value chosen by
# RTU_LEGACY in the subsystem's profile header. No file is ever copied to change a few lines.

option(RTU_LEGACY_VARIANTS "Build the second program and the earlier-generation library variants" ON)

# rtu_generation_free(<out> <file>): TRUE when neither <file> nor any header it includes in quotes
# (found beside the including file or from the source root) mentions RTU_LEGACY: the file then
# compiles to the same object for both generations. An include that is not found counts as
# mentioning it. Results are kept for the whole configure run.
function(rtu_generation_free out file)
  get_property(known GLOBAL PROPERTY RTU_GENERATION_FREE_${file} SET)
  if(known)
    get_property(free GLOBAL PROPERTY RTU_GENERATION_FREE_${file})
    set(${out} ${free} PARENT_SCOPE)
    return()
  endif()
  # A header met again on its own include path counts as free until its scan ends.
  set_property(GLOBAL PROPERTY RTU_GENERATION_FREE_${file} TRUE)
  set(free TRUE)
  file(STRINGS ${file} lines REGEX "RTU_LEGACY|^[ \t]*#[ \t]*include[ \t]*\"")
  get_filename_component(here ${file} DIRECTORY)
  foreach(line IN LISTS lines)
    if(line MATCHES "RTU_LEGACY")
      set(free FALSE)
      break()
    endif()
    string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" header "${line}")
    if(EXISTS ${here}/${header})
      get_filename_component(path ${here}/${header} ABSOLUTE)
    elseif(EXISTS ${CMAKE_SOURCE_DIR}/${header})
      get_filename_component(path ${CMAKE_SOURCE_DIR}/${header} ABSOLUTE)
    else()
      set(free FALSE)
      break()
    endif()
    rtu_generation_free(header_free ${path})
    if(NOT header_free)
      set(free FALSE)
      break()
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY RTU_GENERATION_FREE_${file} ${free})
  set(${out} ${free} PARENT_SCOPE)
endfunction()

# rtu_split_generation_free(<free> <other> <sources>...): <sources> parted into those that compile
# the same for both generations and the others.
function(rtu_split_generation_free free_out other_out)
  set(free)
  set(other)
  foreach(src ${ARGN})
    rtu_generation_free(is_free ${src})
    if(is_free)
      list(APPEND free ${src})
    else()
      list(APPEND other ${src})
    endif()
  endforeach()
  set(${free_out} ${free} PARENT_SCOPE)
  set(${other_out} ${other} PARENT_SCOPE)
endfunction()

# rtu_library(<name> <dir> <sources>...): the library <name> from sources under <dir>/, and, with
# RTU_LEGACY_VARIANTS, its variant <name>_legacy. Sources the variant uses as they are and that
# compile the same for both generations are compiled once, into the object library <name>_shared
# that both take their objects from.
function(rtu_library name dir)
  if(NOT RTU_LEGACY_VARIANTS)
    add_library(${name} STATIC ${ARGN})
    target_compile_definitions(${name} PUBLIC RTU_LEGACY=0)
    return()
  endif()
  set(shared_dir ${CMAKE_SOURCE_DIR}/${dir})
  set(legacy_dir ${CMAKE_SOURCE_DIR}/legacy/${dir})
  set(sources)
  set(unchanged)
  foreach(src ${ARGN})
    file(RELATIVE_PATH rel ${shared_dir} ${src})
    if(EXISTS ${legacy_dir}/${rel})
      list(APPEND sources ${legacy_dir}/${rel})
    else()
      list(APPEND unchanged ${src})
    endif()
  endforeach()
  rtu_split_generation_free(once own ${unchanged})
  set(current ${ARGN})
  if(once)
    add_library(${name}_shared OBJECT ${once})
    list(REMOVE_ITEM current ${once})
    list(APPEND current $<TARGET_OBJECTS:${name}_shared>)
    list(APPEND sources ${own} $<TARGET_OBJECTS:${name}_shared>)
  else()
    list(APPEND sources ${own})
  endif()
  add_library(${name} STATIC ${current})
  target_compile_definitions(${name} PUBLIC RTU_LEGACY=0)
  # Added files count in the directories the shared sources come from (dnp3/ takes no file of
  # legacy/dnp3/stack/, which belongs to the stack's variant).
  set(dirs)
  foreach(src ${ARGN})
    get_filename_component(d ${src} DIRECTORY)
    file(RELATIVE_PATH rel ${shared_dir} ${d})
    list(APPEND dirs "${rel}")
  endforeach()
  file(GLOB_RECURSE extra CONFIGURE_DEPENDS ${legacy_dir}/*.cpp)
  foreach(src ${extra})
    file(RELATIVE_PATH rel ${legacy_dir} ${src})
    get_filename_component(d ${rel} DIRECTORY)
    if(NOT EXISTS ${shared_dir}/${rel} AND "${d}" IN_LIST dirs)
      list(APPEND sources ${src})
    endif()
  endforeach()
  # Built only where a program, test or fuzz target of the earlier generation needs it.
  add_library(${name}_legacy STATIC EXCLUDE_FROM_ALL ${sources})
  target_compile_definitions(${name}_legacy PUBLIC RTU_LEGACY=1)
endfunction()

# The libraries built by rtu_library, which rtu_link maps to their variants even before they are
# defined.
set(RTU_VARIANT_LIBRARIES lzs oem common init drivers task dnp3 dnp3stack testkit)

# rtu_variant_deps(<out> <deps>...): <deps> with every library of RTU_VARIANT_LIBRARIES replaced
# by its variant.
function(rtu_variant_deps out)
  set(mapped)
  foreach(dep ${ARGN})
    if(dep IN_LIST RTU_VARIANT_LIBRARIES)
      list(APPEND mapped ${dep}_legacy)
    else()
      list(APPEND mapped ${dep})
    endif()
  endforeach()
  set(${out} ${mapped} PARENT_SCOPE)
endfunction()

# rtu_link(<name> <deps>...): links <name> to <deps> and its variant to their variants.
function(rtu_link name)
  target_link_libraries(${name} PUBLIC ${ARGN})
  if(TARGET ${name}_legacy)
    rtu_variant_deps(mapped ${ARGN})
    target_link_libraries(${name}_legacy PUBLIC ${mapped})
  endif()
endfunction()
