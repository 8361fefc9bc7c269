# The platform of the browser build (included from CMakeLists.txt when
# Emscripten compiles): the shared services, with a PNG writer and INI reader
# of their own in place of the system libraries and no signal thread (a page
# has one thread and gets no signals), and the web back end in place of the
# window and the headless run. Both DisplayBackend() (the page)
# and HeadlessBackend() (a scripted run drawn into the page) are web.cpp's.
get_target_property(_core_sources plimbo_platform_core SOURCES)
list(REMOVE_ITEM _core_sources png_writer.cpp signals.cpp)
set_target_properties(plimbo_platform_core PROPERTIES SOURCES "${_core_sources};web_png.cpp;web_ini.cpp;web_libc.cpp")
target_include_directories(plimbo_platform_core PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_include_directories(plimbo_platform_core PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/web_ini)
set_source_files_properties(convert.cpp PROPERTIES COMPILE_OPTIONS "$<$<NOT:$<CONFIG:Debug>>:-O3>")

add_library(plimbo_platform_web STATIC web.cpp web_audio.cpp web_input.cpp)
target_link_libraries(plimbo_platform_web PUBLIC plimbo_platform_core)

add_library(plimbo_platform STATIC run.cpp)
target_link_libraries(plimbo_platform PUBLIC plimbo_platform_core plimbo_platform_web)
