# Fails when a source of a layer includes a project header from a layer it does not depend on.
# Run as: cmake -DLAYER=name -DALLOWED=dir|dir -DFILES=file|file -DSTAMP=path -P this-file
# A quoted include "a/b/c.h" names the directory a/b; it must be one of ALLOWED (the layer's own
# directory and those of the layers it links). Includes without a directory are not ours.
string(REPLACE "|" ";" allowed "${ALLOWED}")
string(REPLACE "|" ";" files "${FILES}")
set(bad "")
foreach(file IN LISTS files)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]*/[^\"]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" header "${line}")
    get_filename_component(dir "${header}" DIRECTORY)
    list(FIND allowed "${dir}" found)
    if(found EQUAL -1)
      string(APPEND bad "\n  ${file}: includes \"${header}\"")
    endif()
  endforeach()
endforeach()
if(bad)
  string(REPLACE ";" ", " allowedText "${allowed}")
  message(FATAL_ERROR "layer ${LAYER} may include only from ${allowedText}:${bad}\n"
                      "Move the code to the layer that owns it, or declare the dependency in CMake.")
endif()
file(TOUCH "${STAMP}")
