# Both programs are built from one tree. `rtu` links the libraries of the current generation;
# `rtu_legacy` (the earlier board) links a variant of each library, built from the same sources
# compiled with RTU_LEGACY=1, in which a file legacy/<dir>/<path>.cpp replaces <dir>/<path>.cpp
# and a file under legacy/<dir>/ without a shared counterpart is added. A behaviour that differs
# as a whole lives in such a file; a difference of layout or table is a constexpr value chosen by
# RTU_LEGACY in the subsystem's profile header. No file is ever copied to change a few lines.

option(RTU_LEGACY_VARIANTS "Build the second program and the earlier-generation library variants" ON)

# rtu_library(<name> <dir> <sources>...): the library <name> from sources under <dir>/, and, with
# RTU_LEGACY_VARIANTS, its variant <name>_legacy.
function(rtu_library name dir)
  add_library(${name} STATIC ${ARGN})
  target_compile_definitions(${name} PUBLIC RTU_LEGACY=0)
  if(NOT RTU_LEGACY_VARIANTS)
    return()
  endif()
  set(shared_dir ${CMAKE_SOURCE_DIR}/${dir})
  set(legacy_dir ${CMAKE_SOURCE_DIR}/legacy/${dir})
  set(sources)
  foreach(src ${ARGN})
    file(RELATIVE_PATH rel ${shared_dir} ${src})
    if(EXISTS ${legacy_dir}/${rel})
      list(APPEND sources ${legacy_dir}/${rel})
    else()
      list(APPEND sources ${src})
    endif()
  endforeach()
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
