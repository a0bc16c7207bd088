# Writes the build facts' source; run at every build, it touches the file only
# when a fact changed, so a new commit recompiles that one small file.
# In: SOURCE_DIR, OUT, VERSION.
set(hash "0000000")
set(dirty "false")
find_program(GIT git)
if(GIT)
  execute_process(COMMAND ${GIT} rev-parse --short=7 HEAD WORKING_DIRECTORY ${SOURCE_DIR}
    OUTPUT_VARIABLE out RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(rc EQUAL 0 AND out MATCHES "^[0-9a-f]+$")
    string(SUBSTRING "${out}" 0 7 hash)
    execute_process(COMMAND ${GIT} status --porcelain --untracked-files=no WORKING_DIRECTORY ${SOURCE_DIR}
      OUTPUT_VARIABLE status RESULT_VARIABLE rc2 ERROR_QUIET)
    if(rc2 EQUAL 0 AND NOT status STREQUAL "")
      set(dirty "true")
    endif()
  endif()
endif()
string(TIMESTAMP date "%Y-%m-%d" UTC)
set(text "// Generated at build time.
#include \"core/build_info.hpp\"

namespace orvane::config::build_info {
const char* const app_version = \"${VERSION}\";
const char* const git_hash = \"${hash}\";
const bool git_dirty = ${dirty};
const char* const build_date = \"${date}\";
}  // namespace orvane::config::build_info
")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUT} "${text}")
endif()
