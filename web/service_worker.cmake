# Writes sw.js from sw.js.in: the cache's name is a digest of every file the
# page loads, so any change to any of them makes a new worker.
#   cmake -DIN=sw.js.in -DOUT=sw.js -DDIR=build-folder -DFILES="a;b;c" -P service_worker.cmake
set(_digests "")
set(_list "")
foreach(_f ${FILES})
  file(SHA256 ${DIR}/${_f} _d)
  string(APPEND _digests "${_d}")
  string(APPEND _list "'${_f}', ")
endforeach()
string(SHA256 _all "${_digests}")
string(SUBSTRING ${_all} 0 16 PLIMBO_WEB_VERSION)
set(PLIMBO_WEB_FILES "'./', ${_list}")
string(REGEX REPLACE ", $" "" PLIMBO_WEB_FILES "${PLIMBO_WEB_FILES}")
configure_file(${IN} ${OUT} @ONLY)
