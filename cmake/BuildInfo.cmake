# What the build knows about itself: channel, versions, install kind and the addresses it names.
# Written into a generated header that src/App/Build/BuildInfo.cpp reads.
# The version the program reports: the newest release its What's New window lists.
set(BREVANT_VERSION_TEXT "${PROJECT_VERSION} beta 6")
set(BREVANT_CHANNEL "release" CACHE STRING "Build channel: release or beta")
set_property(CACHE BREVANT_CHANNEL PROPERTY STRINGS release beta)
set(BREVANT_BUILD_NUMBER "1" CACHE STRING "Build number, counted up by every released build")
set(BREVANT_INSTALL_KIND "source" CACHE STRING "How this build is installed: source or package")
option(BREVANT_DEMO "Build the demo edition" OFF)
set(BREVANT_SUPPORT_ADDRESS "mailto:support@brevant.example" CACHE STRING "Where crash reports are sent")
set(BREVANT_FEED_ADDRESS "https://updates.brevant.example/feed.xml" CACHE STRING "The update feed")
set(BREVANT_DEMO_ADDRESS "https://brevant.example/downloads" CACHE STRING "The guided demo's web page")

if(NOT BREVANT_CHANNEL MATCHES "^(release|beta)$")
  message(FATAL_ERROR "BREVANT_CHANNEL must be release or beta, not '${BREVANT_CHANNEL}'")
endif()
# The welcome window opens it in the browser: never an address that can be altered on the way.
if(NOT BREVANT_DEMO_ADDRESS MATCHES "^https://[^/ ]+")
  message(FATAL_ERROR "BREVANT_DEMO_ADDRESS must be an https address, not '${BREVANT_DEMO_ADDRESS}'")
endif()
if(NOT BREVANT_FEED_ADDRESS MATCHES "^https://[^/ ]+")
  message(FATAL_ERROR "BREVANT_FEED_ADDRESS must be an https address, not '${BREVANT_FEED_ADDRESS}'")
endif()
if(BREVANT_DEMO)
  set(BREVANT_DEMO_VALUE true)
else()
  set(BREVANT_DEMO_VALUE false)
endif()

configure_file(${PROJECT_SOURCE_DIR}/cmake/BuildInfoValues.h.in
  ${CMAKE_BINARY_DIR}/generated/BuildInfoValues.h @ONLY)

# Only the file that reads the values sees the generated folder, so that the other files keep
# the compile commands (and the compiler cache entries) they share with every other tree.
function(brevant_use_build_info source)
  set_property(SOURCE ${source} APPEND PROPERTY INCLUDE_DIRECTORIES ${CMAKE_BINARY_DIR}/generated)
endfunction()

# The desktop entry, the icon (`rendered` holds the theme's PNG sizes) and the show file type, so
# that menus show Brevant with its icon and file managers open shows with it.
function(brevant_install_desktop_files rendered)
  # A component of their own ("desktop"), which `cmake --install` installs with the rest.
  install(FILES ${PROJECT_SOURCE_DIR}/data/brevant.desktop DESTINATION share/applications COMPONENT desktop)
  install(FILES ${PROJECT_SOURCE_DIR}/data/brevant-show.xml DESTINATION share/mime/packages COMPONENT desktop)
  install(DIRECTORY "${rendered}/" DESTINATION share/icons/hicolor COMPONENT desktop)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/brevant.svg DESTINATION share/icons/hicolor/scalable/apps
    COMPONENT desktop)
  install(CODE "
    if(NOT DEFINED ENV{DESTDIR})
      # A theme's cache hides icons added after it was made: one that is there is made again.
      set(icon_theme \"\${CMAKE_INSTALL_PREFIX}/share/icons/hicolor\")
      find_program(update_icons gtk-update-icon-cache)
      if(update_icons AND EXISTS \"\${icon_theme}/icon-theme.cache\")
        execute_process(COMMAND \${update_icons} -q -t -f \"\${icon_theme}\")
      endif()
      find_program(update_mime update-mime-database)
      if(update_mime)
        execute_process(COMMAND \${update_mime} \"\${CMAKE_INSTALL_PREFIX}/share/mime\")
      endif()
      find_program(update_desktop update-desktop-database)
      if(update_desktop)
        execute_process(COMMAND \${update_desktop} \"\${CMAKE_INSTALL_PREFIX}/share/applications\")
      endif()
    endif()" COMPONENT desktop)
endfunction()
