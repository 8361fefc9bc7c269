# The game core on its own: state, random generator, level building, movement
# and pickups need nothing of the platform, so their tests and benchmarks
# build without the rest of the game.
if(NOT TARGET plimbo_game_core)
  add_library(plimbo_game_core STATIC
    ${PROJECT_SOURCE_DIR}/src/game/state.cpp
    ${PROJECT_SOURCE_DIR}/src/game/random.cpp
    ${PROJECT_SOURCE_DIR}/src/game/level.cpp
    ${PROJECT_SOURCE_DIR}/src/game/movement.cpp
    ${PROJECT_SOURCE_DIR}/src/game/pickups.cpp
  )
  target_include_directories(plimbo_game_core PUBLIC ${PROJECT_SOURCE_DIR}/src)
endif()
