# One library per layer. corv_layer() declares a layer's directory and the layers it depends on;
# the same declaration gives the link dependencies and the directories its sources may include
# from, checked before the layer compiles, so an include that looks up fails the build.

# corv_include_check(<target> <dir> <allowed dirs...>): the build step that checks <dir>'s sources
# (but those named in the variable CORV_CHECK_EXCLUDE, which a caller checks on their own).
function(corv_include_check target dir)
  file(GLOB files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.h ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  foreach(excluded IN LISTS CORV_CHECK_EXCLUDE)
    list(REMOVE_ITEM files ${CMAKE_SOURCE_DIR}/${dir}/${excluded})
  endforeach()
  corv_files_check(${target} ${dir} "${files}" ${ARGN})
endfunction()

# corv_files_check(<target> <name> <files> <allowed dirs...>): the build step that checks <files>.
function(corv_files_check target name files)
  list(JOIN files "|" filesArg)
  list(JOIN ARGN "|" allowedArg)
  string(MAKE_C_IDENTIFIER ${name} dirId)
  set(check ${target}_${dirId}_includes)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${check}.checked)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DLAYER=${target} -DALLOWED=${allowedArg} -DFILES=${filesArg}
            -DSTAMP=${stamp} -P ${CMAKE_SOURCE_DIR}/cmake/check_layer_includes.cmake
    DEPENDS ${files} ${CMAKE_SOURCE_DIR}/cmake/check_layer_includes.cmake
    COMMENT "Checking the includes of ${name}"
    VERBATIM)
  add_custom_target(${check} DEPENDS ${stamp})
  add_dependencies(${target} ${check})
endfunction()

# The directories a target may include from: its own and, transitively, those of its layers.
function(corv_allowed_dirs out dir)
  set(allowed ${dir})
  foreach(dep IN LISTS ARGN)
    get_property(depDirs GLOBAL PROPERTY CORV_LAYER_DIRS_${dep})
    list(APPEND allowed ${depDirs})
  endforeach()
  list(REMOVE_DUPLICATES allowed)
  set(${out} ${allowed} PARENT_SCOPE)
endfunction()

# corv_layer(<name> DIR <dir> [DEPENDS <layers...>] [LIBS <public libs...>]
#            [PRIVATE_LIBS <libs...>])
function(corv_layer name)
  cmake_parse_arguments(L "" "DIR" "DEPENDS;LIBS;PRIVATE_LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${L_DIR}/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${L_DEPENDS} ${L_LIBS} PRIVATE ${L_PRIVATE_LIBS})
  corv_allowed_dirs(allowed ${L_DIR} ${L_DEPENDS})
  set_property(GLOBAL PROPERTY CORV_LAYER_DIRS_${name} ${allowed})
  corv_include_check(${name} ${L_DIR} ${allowed})
endfunction()

# corv_program_includes(<target> DIRS <dirs...> LAYERS <layers...> [EXCLUDE <file names...>]):
# checks a program's or tool's own directories, which may include from each other and from the
# layers; files named in EXCLUDE (a program's main beside its library) are left to their own check.
function(corv_program_includes target)
  cmake_parse_arguments(P "" "" "DIRS;LAYERS;EXCLUDE" ${ARGN})
  corv_allowed_dirs(allowed "${P_DIRS}" ${P_LAYERS})
  set(CORV_CHECK_EXCLUDE ${P_EXCLUDE})
  foreach(dir IN LISTS P_DIRS)
    corv_include_check(${target} ${dir} ${allowed})
  endforeach()
endfunction()

# corv_file_includes(<target> FILES <files...> LAYERS <layers...>): checks single files (a program's
# main) that may include from the layers.
function(corv_file_includes target)
  cmake_parse_arguments(P "" "" "FILES;LAYERS" ${ARGN})
  corv_allowed_dirs(allowed "" ${P_LAYERS})
  set(files "")
  foreach(f IN LISTS P_FILES)
    list(APPEND files ${CMAKE_CURRENT_SOURCE_DIR}/${f})
  endforeach()
  corv_files_check(${target} ${target}_program "${files}" ${allowed})
endfunction()
