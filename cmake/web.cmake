# The browser build, under emscripten: C++ exceptions on (failures travel as exceptions), pages
# that grow their memory as the program asks, one shell page for every program (web/shell.html).
add_compile_options(-fexceptions)
# Float-to-integer conversions that saturate and sign extensions in one instruction each, where
# the baseline would test a float's range before every conversion: older than SIMD128 in every
# engine, so they leave out none that runs the page (whose sprite route needs SIMD128).
add_compile_options(-mnontrapping-fptoint -msign-ext)
add_link_options(-mnontrapping-fptoint -msign-ext)
# Optimised across files at link, where the program's calls per sprite cross from file to file
# (the sprite pass a few per cent faster in Chromium). The vector route's files stay out of it
# (CMakeLists.txt), so that its instructions stay in its own functions.
add_compile_options(-flto)
add_link_options(-flto)
add_link_options(-fexceptions -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1 -sMINIFY_HTML=0
                 -sENVIRONMENT=web)
set(CMAKE_EXECUTABLE_SUFFIX .html)

# The page's fonts: the Japanese face the desktop finds is too large to send with a page, so
# the program gets the serif face a desktop without it falls back on, the examples the sans face
# they name (Debian's fonts-dejavu-core).
set(KELPA_WEB_SERIF_FONT /usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf CACHE FILEPATH
    "The serif font packaged with the pages")
set(KELPA_WEB_SANS_FONT /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf CACHE FILEPATH
    "The sans-serif font packaged with the pages")

# kelpa_web_page(<target> TITLE <text> FILES <source@/path/in/page>...)
# makes <target> a page from the shell, with the files packaged at the paths given, and lists
# it in the site's index.
function(kelpa_web_page target)
  cmake_parse_arguments(P "" "TITLE" "FILES" ${ARGN})
  set(shell ${PROJECT_SOURCE_DIR}/web/shell.html)
  target_link_options(${target} PRIVATE --shell-file ${shell})
  set(depends ${shell})
  foreach(entry ${P_FILES})
    target_link_options(${target} PRIVATE "SHELL:--preload-file ${entry}")
    string(REGEX REPLACE "@.*$" "" source ${entry})
    list(APPEND depends ${source})
  endforeach()
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${depends})
  set_property(GLOBAL APPEND PROPERTY KELPA_WEB_PAGES "${target}|${P_TITLE}")
endfunction()

# The index of the pages, in the directory that is served.
function(kelpa_write_web_index)
  get_property(pages GLOBAL PROPERTY KELPA_WEB_PAGES)
  set(items "")
  foreach(page ${pages})
    string(REPLACE "|" ";" parts "${page}")
    list(GET parts 0 name)
    list(GET parts 1 title)
    string(APPEND items "<li><a href=\"${name}.html\">${title}</a> (${name})</li>\n")
  endforeach()
  file(WRITE ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/index.html
"<!doctype html>
<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Kelpa in the browser</title></head>
<body style=\"font-family: sans-serif; background: #111; color: #ddd\">
<h1>Kelpa in the browser</h1>
<ul>
${items}</ul>
</body></html>
")
endfunction()
