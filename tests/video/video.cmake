# Tests of `introtool video`: the files are checked with FFmpeg's own ffprobe and ffmpeg, an
# independent decoder. Every test skips (exit 77) where those tools are missing.
add_executable(gen_sync_module ${CMAKE_SOURCE_DIR}/tests/video/gen_sync_module.cpp)
function(add_video_test name script)
  add_test(NAME ${name} COMMAND bash ${CMAKE_SOURCE_DIR}/tests/video/${script} ${ARGN})
  set_tests_properties(${name} PROPERTIES LABELS "e2e;video" SKIP_RETURN_CODE 77 TIMEOUT 300)
endfunction()
# A windowed production capped at 100 frames per second (picture 640 x 480) and a full-screen RGB565
# one capped at 60, both into 60 fps video; the windowed one enlarged into 1080p, and at its own
# size: the picture stretched over its 960 x 540 window.
add_video_test(video_lossless_window lossless.sh $<TARGET_FILE:introtool> ${CMAKE_BINARY_DIR}/examples/window 100 1 --scale 1)
add_video_test(video_lossless_showcase lossless.sh $<TARGET_FILE:introtool> ${CMAKE_BINARY_DIR}/examples/showcase 60 0.5)
# More video frames than player frames: a cap-60 production into 100 fps video repeats frames.
add_video_test(video_lossless_repeated_frames lossless.sh $<TARGET_FILE:introtool> ${CMAKE_BINARY_DIR}/examples/showcase 60 0.3 --fps 100)
add_video_test(video_lossless_window_stretched lossless.sh $<TARGET_FILE:introtool> ${CMAKE_BINARY_DIR}/examples/window 100 0.5)
add_video_test(video_lossless_size lossless.sh $<TARGET_FILE:introtool> ${CMAKE_BINARY_DIR}/examples/window 100 0.5 --size 1920x1080)
add_video_test(video_formats formats.sh $<TARGET_FILE:introtool> $<TARGET_FILE:intro> 1280 720)
add_video_test(video_sync sync.sh $<TARGET_FILE:introtool> $<TARGET_FILE:intro> $<TARGET_FILE:gen_sync_module>
               ${CMAKE_SOURCE_DIR})
# Refusals write nothing and need no decoder: quick enough for every test run, sanitizers included.
add_test(NAME video_bad_input COMMAND bash ${CMAKE_SOURCE_DIR}/tests/video/bad_input.sh
         $<TARGET_FILE:introtool> $<TARGET_FILE:intro>)
set_tests_properties(video_bad_input PROPERTIES LABELS video TIMEOUT 120)
