# Runs first at install time: notes which of the install's folders already exist in the prefix,
# so that the manifest written at the end (LumivexInstallEnd.cmake) names only the folders this
# install made. Set before: LMVX_INSTALL_DIRS (the destinations, relative to the prefix) and
# LMVX_INSTALL_GENICAM_ROOT (the library's own folder there, which holds the manifest).
set(_lmvx_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(LMVX_PREFIX_EXISTED FALSE)
if(IS_DIRECTORY "${_lmvx_root}")
  set(LMVX_PREFIX_EXISTED TRUE)
endif()
# The destinations and their parents up to the prefix.
set(LMVX_WATCHED_DIRS "")
foreach(_lmvx_dir IN LISTS LMVX_INSTALL_DIRS)
  while(NOT _lmvx_dir STREQUAL "" AND NOT _lmvx_dir STREQUAL ".")
    list(APPEND LMVX_WATCHED_DIRS "${_lmvx_dir}")
    get_filename_component(_lmvx_dir "${_lmvx_dir}" DIRECTORY)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES LMVX_WATCHED_DIRS)
set(LMVX_EXISTING_DIRS "")
foreach(_lmvx_dir IN LISTS LMVX_WATCHED_DIRS)
  if(IS_DIRECTORY "${_lmvx_root}/${_lmvx_dir}")
    list(APPEND LMVX_EXISTING_DIRS "${_lmvx_dir}")
  endif()
endforeach()
# Below the library's own folder every folder is watched (the xml/ tree).
file(GLOB_RECURSE _lmvx_below LIST_DIRECTORIES true RELATIVE "${_lmvx_root}" "${_lmvx_root}/${LMVX_INSTALL_GENICAM_ROOT}/*")
foreach(_lmvx_dir IN LISTS _lmvx_below)
  if(IS_DIRECTORY "${_lmvx_root}/${_lmvx_dir}")
    list(APPEND LMVX_EXISTING_DIRS "${_lmvx_dir}")
  endif()
endforeach()
# An earlier install into this prefix that was not undone: what it put there and made stays listed.
set(LMVX_EARLIER_MANIFEST "")
if(EXISTS "${_lmvx_root}/${LMVX_INSTALL_GENICAM_ROOT}/install_manifest.txt")
  file(STRINGS "${_lmvx_root}/${LMVX_INSTALL_GENICAM_ROOT}/install_manifest.txt" LMVX_EARLIER_MANIFEST)
endif()
