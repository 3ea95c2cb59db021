# The layers as the build keeps them: a header of a higher layer (or of the room beside it) is not
# found from a lower one, and a header of a layer below is. Each probe is one line including one
# header, compiled with the include paths the layer's library compiles with, so that a layer given
# a wider view (the repository's root, say) fails its upward probes. The control of each layer
# shows that its probe compiles at all, so that an upward probe fails for the right reason.
set(VOZUDO_PROBES ${CMAKE_BINARY_DIR}/layer_probes)

function(vozudo_layer_probe kind layer header)
  string(REGEX REPLACE "[/.]" "_" stem "${header}")
  set(probe ${VOZUDO_PROBES}/${layer}_${stem}.cpp)
  file(CONFIGURE OUTPUT ${probe} CONTENT "#include \"${header}\"\n")
  set(name Layers.${kind}.${layer}.${stem})
  add_test(NAME ${name}
    COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -fsyntax-only
            "-I$<JOIN:$<TARGET_PROPERTY:vozudo_${layer},INCLUDE_DIRECTORIES>,;-I>" ${probe}
    COMMAND_EXPAND_LISTS)
  if(kind STREQUAL "UpwardIncludeFails")
    # Found nowhere on the layer's paths, as GCC and Clang say it: nothing else passes.
    string(REPLACE "." "\\." pattern "${header}")
    set_tests_properties(${name} PROPERTIES
      PASS_REGULAR_EXPRESSION "${pattern}: No such file or directory|'${pattern}' file not found")
  endif()
endfunction()

# layer, then a header it must not see.
set(upward
  os terminal/keyboard.h
  os dosfs/host_fs.h
  terminal dosfs/host_fs.h
  dosfs terminal/keyboard.h
  dosfs support/fatal_error.h
  support screen/console.h
  screen board/file_database.h
  board readahead/read_ahead_plan.h
  board verify/run_moments.h
  readahead verify/run_context.h)
# layer, then a header below it that it must see.
set(downward
  os os/signals.h
  terminal os/signals.h
  dosfs os/process.h
  support dosfs/dos_errors.h
  screen terminal/frame_timer.h
  board support/run_files.h
  readahead board/area_selection.h
  verify readahead/read_ahead.h)

foreach(kind upward downward)
  set(cases ${${kind}})
  while(cases)
    list(POP_FRONT cases layer header)
    if(kind STREQUAL "upward")
      vozudo_layer_probe(UpwardIncludeFails ${layer} ${header})
    else()
      vozudo_layer_probe(DownwardIncludeBuilds ${layer} ${header})
    endif()
  endwhile()
endforeach()
