# The game core on its own: state, random generator, level building, movement
# and pickups need nothing of the platform, so their tests and benchmarks
# build without the rest of the game.
if(NOT TARGET plimbo_game_core)
  add_library(plimbo_game_core STATIC
    ${PROJECT_SOURCE_DIR}/game/state.cpp
    ${PROJECT_SOURCE_DIR}/game/random.cpp
    ${PROJECT_SOURCE_DIR}/game/level.cpp
    ${PROJECT_SOURCE_DIR}/game/movement.cpp
    ${PROJECT_SOURCE_DIR}/game/pickups.cpp
  )
endif()
