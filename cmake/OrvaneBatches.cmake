# Batched ("unity") builds: a target's sources compiled a few at a time, each
# batch one source that includes them, so the headers, the templates they
# instantiate and the inline functions they emit are compiled once per batch
# instead of once per file. That halves the first build's compile time.
#
# CMake's own UNITY_BUILD includes each source by its absolute path, which
# ends up in the object's line markers and defeats the compiler cache of a
# clone at another path. Ours include each source by its path relative to the
# batch file (build/ sits inside the tree), so every clone writes the same
# batch text.
#
# A batch holds the sources of one folder of one target, sorted by name, so
# adding a file moves the batches of its folder only, and editing a file
# rebuilds its batch only. Sources with flags of their own, generated ones,
# those with a using-directive at namespace scope and those marked with
# orvane_unbatched() stay single; scripts/check-batches (CTest build.batches)
# fails on two file-local names of one batch. The fuzz preset compiles
# file by file: scripts/fuzz --check reads each source alone, which also
# catches an include that a batch would hide.

option(ORVANE_BATCH "Compile each target's sources in small batches" ON)
if(ORVANE_FUZZ)
  set(ORVANE_BATCH OFF)  # whatever the cache says: the clang check reads each source alone
endif()
set(ORVANE_BATCH_SIZE 8 CACHE STRING "Sources per batch")
# A test batch repeats the same GoogleTest, fixture and support instantiations
# as the next: twice the sources per batch compile in about four fifths of the
# time, at the cost of a longer rebuild when one test changes.
set(ORVANE_TEST_BATCH_SIZE 16 CACHE STRING "Sources per batch of a test executable")

# orvane_unbatched(<files>...)
# Keeps files of the calling folder out of every batch (a file-local name
# that would collide with another file's, or a macro it defines).
function(orvane_unbatched)
  set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES ORVANE_UNBATCHED ON)
endfunction()

# orvane_batch(<target> [SIZE <sources per batch>])
# Batches the target's sources once its folder has set every source property.
function(orvane_batch target)
  cmake_parse_arguments(ARG "" "SIZE" "" ${ARGN})
  if(ARG_SIZE)
    set_property(TARGET ${target} PROPERTY ORVANE_BATCH_SIZE ${ARG_SIZE})
  endif()
  if(ORVANE_BATCH)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL orvane_batch_now [[${target}]])")
  endif()
endfunction()

function(orvane_batch_now target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(batch_dir ${binary_dir}/batches/${target})
  get_target_property(size ${target} ORVANE_BATCH_SIZE)
  if(NOT size)
    set(size ${ORVANE_BATCH_SIZE})
  endif()
  set(kept)
  set(folders)
  foreach(src IN LISTS sources)
    if(NOT IS_ABSOLUTE "${src}")
      set(src "${source_dir}/${src}")
    endif()
    set(single OFF)
    if(NOT src MATCHES "\\.cpp$")
      set(single ON)
    endif()
    foreach(prop IN ITEMS GENERATED ORVANE_UNBATCHED SKIP_PRECOMPILE_HEADERS COMPILE_OPTIONS
                          COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
      get_source_file_property(value "${src}" DIRECTORY ${source_dir} ${prop})
      if(value)
        set(single ON)
      endif()
    endforeach()
    if(NOT single)
      # A using-directive would reach the files after it in the batch.
      file(STRINGS "${src}" directives REGEX "^using namespace ")
      list(FILTER directives INCLUDE REGEX "^using namespace ")
      list(FILTER directives EXCLUDE REGEX "^using namespace std(::[a-z_]+)*_literals *$")
      if(directives)
        set(single ON)
      endif()
    endif()
    if(single)
      list(APPEND kept "${src}")
    else()
      get_filename_component(folder "${src}" DIRECTORY)
      string(MAKE_C_IDENTIFIER "${folder}" key)
      list(APPEND folders "${folder}")
      list(APPEND in_${key} "${src}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES folders)
  set(batches)
  foreach(folder IN LISTS folders)
    string(MAKE_C_IDENTIFIER "${folder}" key)
    set(members ${in_${key}})
    list(SORT members)
    list(LENGTH members count)
    if(count LESS 2)
      list(APPEND kept ${members})
      continue()
    endif()
    # Even batches: 9 files make batches of 5 and 4, not 8 and 1.
    math(EXPR n "(${count} + ${size} - 1) / ${size}")
    math(EXPR per "(${count} + ${n} - 1) / ${n}")
    file(RELATIVE_PATH name "${source_dir}" "${folder}")
    string(MAKE_C_IDENTIFIER "${name}" name)
    if(name STREQUAL "")
      set(name top)
    endif()
    set(i 0)
    set(b 0)
    set(text "")
    foreach(src IN LISTS members)
      file(RELATIVE_PATH rel "${batch_dir}" "${src}")
      string(APPEND text "#include \"${rel}\"\n")
      math(EXPR i "${i} + 1")
      math(EXPR last "${i} % ${per}")
      if(last EQUAL 0 OR i EQUAL count)
        set(batch "${batch_dir}/${name}_${b}.cpp")
        # Written only when it changes, so configuring again rebuilds nothing.
        file(CONFIGURE OUTPUT "${batch}" CONTENT "${text}" @ONLY)
        list(APPEND batches "${batch}")
        set(text "")
        math(EXPR b "${b} + 1")
      endif()
    endforeach()
  endforeach()
  # Batches of an earlier configuration go, so no check reads them.
  file(GLOB stale "${batch_dir}/*.cpp")
  if(batches)
    list(REMOVE_ITEM stale ${batches})
  endif()
  if(stale)
    file(REMOVE ${stale})
  endif()
  # Types of one file's anonymous namespace in a coroutine frame are not in
  # the main file any more, which g++ reports; no other file includes them.
  if(batches)
    set_source_files_properties(${batches} DIRECTORY ${source_dir}
      PROPERTIES COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>")
  endif()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept} ${batches})
  # Precompiled headers read by one source alone cost more than parsing the
  # headers there, so a target batched down to one source builds none of its
  # own (a shared set it takes is made anyway).
  set(units ${kept} ${batches})
  list(FILTER units INCLUDE REGEX "\\.cpp$")
  list(LENGTH units count)
  get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
  if(count LESS 2 AND NOT reused)
    set_property(TARGET ${target} PROPERTY PRECOMPILE_HEADERS "")
  endif()
endfunction()
