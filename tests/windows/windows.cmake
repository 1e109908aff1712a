# Windows players: introtool's handling of PE players (a GoogleTest over small PE images), and the
# real intro.exe, intro32.exe and introtool.exe under wine when a cross build is given.
target_compile_definitions(windows_players_test PRIVATE INTROTOOL_PATH="$<TARGET_FILE:introtool>")
add_dependencies(windows_players_test introtool)
