# The asset embedding step: a built folder of the web user interface becomes the brotli-compressed
# asset table of one executable (qv::window::embedded_assets()).

set(QV_EMBED_TOOL_SOURCE ${CMAKE_CURRENT_LIST_DIR}/embed_assets.cpp)

function(qv_embed_tool)
  if(TARGET qv_embed_assets_tool)
    return()
  endif()
  qv_require(brotli)
  add_executable(qv_embed_assets_tool ${QV_EMBED_TOOL_SOURCE})
  target_link_libraries(qv_embed_assets_tool PRIVATE qv::brotli)
endfunction()

# qv_embed_assets(<target> FOLDER <dir> [DEPENDS <files or stamps>...])
function(qv_embed_assets target)
  cmake_parse_arguments(ARG "" "FOLDER" "DEPENDS" ${ARGN})
  qv_embed_tool()
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}_assets.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND qv_embed_assets_tool ${ARG_FOLDER} ${output}
    DEPENDS qv_embed_assets_tool ${ARG_DEPENDS}
    COMMENT "Embedding the assets of ${ARG_FOLDER}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()

# qv_embed_web_ui(<target>): runs the production build of ui/ (Vite) and embeds ui/dist. Until the
# web user interface exists, the small page under tests/fixtures/window_page stands in.
function(qv_embed_web_ui target)
  set(ui_dir ${PROJECT_SOURCE_DIR}/ui)
  if(NOT EXISTS ${ui_dir}/package.json)
    message(STATUS "ui/ not present: ${target} embeds the test page tests/fixtures/window_page")
    file(GLOB_RECURSE page_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/fixtures/window_page/*)
    qv_embed_assets(${target} FOLDER ${PROJECT_SOURCE_DIR}/tests/fixtures/window_page DEPENDS ${page_files})
    return()
  endif()
  find_program(QV_NODE node)
  find_program(QV_NPM npm)
  if(NOT QV_NODE OR NOT QV_NPM)
    message(FATAL_ERROR
      "Node.js and npm are needed to build the web user interface in ui/, but they were not found. "
      "Install them (bash scripts/deps.sh does) and configure again.")
  endif()
  file(GLOB_RECURSE ui_sources CONFIGURE_DEPENDS
    ${ui_dir}/src/* ${ui_dir}/public/* ${ui_dir}/index.html ${ui_dir}/package.json
    ${ui_dir}/package-lock.json ${ui_dir}/vite.config.* ${ui_dir}/tsconfig*.json)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/ui_build.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${QV_NPM} run build --silent
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    WORKING_DIRECTORY ${ui_dir}
    DEPENDS ${ui_sources}
    COMMENT "Building the web user interface (ui/, vite build)"
    VERBATIM)
  qv_embed_assets(${target} FOLDER ${ui_dir}/dist DEPENDS ${stamp})
endfunction()
