# Precompiled headers: the standard library and JSON for every library, GoogleTest besides for
# every test (benchmarks are few and go without). Targets that use Qt's widgets get the common Qt
# headers besides (they parse them in almost every file; for targets with Qt's GUI alone the
# larger header cost more to load than it saved). Each header is compiled once, by a target of
# its own, and reused by all targets of its kind. GCC uses a precompiled header only with the same
# code model, so everything is built position-independent, as Qt requires anyway; and only where
# the macros the header looks at are defined alike, so each owner links the Qt modules its users
# link (-Winvalid-pch says when a user falls back to parsing).
set(BREVANT_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <filesystem> <fstream>
  <functional> <limits> <map> <memory> <mutex> <optional> <set> <string> <string_view>
  <thread> <utility> <vector> <nlohmann/json.hpp>)
set(BREVANT_PCH_QT_WIDGETS_HEADERS
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QElapsedTimer> <QEvent> <QFile> <QFileInfo>
  <QFuture> <QHash> <QLocale> <QMetaObject> <QMimeData> <QObject> <QPointer> <QProcess> <QPromise>
  <QStandardPaths> <QString> <QStringList> <QTemporaryDir> <QTimer> <QUrl> <QVariant>
  <QColor> <QFont> <QFontMetricsF> <QGuiApplication> <QImage> <QKeyEvent> <QMouseEvent> <QPainter>
  <QPainterPath> <QPixmap> <QScreen>
  <QAbstractButton> <QApplication> <QCheckBox> <QComboBox> <QHBoxLayout> <QLabel> <QLineEdit>
  <QMenu> <QPushButton> <QScrollArea> <QVBoxLayout> <QWidget>)

function(brevant_pch_owner name)
  cmake_parse_arguments(ARG "" "" "DEPS;HEADERS;OPTIONS" ${ARGN})
  set(source ${CMAKE_BINARY_DIR}/${name}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// Compiles the precompiled header only.\n")
  endif()
  add_library(${name} STATIC ${source})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  target_compile_options(${name} PRIVATE -fPIC ${ARG_OPTIONS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
endfunction()

function(brevant_use_pch name owner)
  target_compile_options(${name} PRIVATE -fPIC -Winvalid-pch)
  target_precompile_headers(${name} REUSE_FROM ${owner})
endfunction()

# Whether a target uses Qt's widgets, from what it links: "widgets" or empty.
function(brevant_pch_kind out)
  set(kind "")
  foreach(dep IN LISTS ARGN)
    if(dep MATCHES "^(Qt6::Widgets|brevant_views)$")
      set(kind widgets)
    endif()
  endforeach()
  set(${out} "${kind}" PARENT_SCOPE)
endfunction()

# -Wpedantic changes predefined macros, so the owners are built with the libraries' options.
set(library_options OPTIONS -Wall -Wextra -Wpedantic)
brevant_pch_owner(brevant_library_pch DEPS nlohmann_json::nlohmann_json HEADERS ${BREVANT_PCH_HEADERS}
  ${library_options})
brevant_pch_owner(brevant_library_widgets_pch DEPS nlohmann_json::nlohmann_json Qt6::Widgets
  HEADERS ${BREVANT_PCH_HEADERS} ${BREVANT_PCH_QT_WIDGETS_HEADERS} ${library_options})
unset(library_options)

# One library per source folder; every .cpp below the folder belongs to it.
function(brevant_library name dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    # A layer with no code yet: headers only.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE -Wall -Wextra -Wpedantic)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  brevant_pch_kind(kind ${ARG_DEPS})
  if(kind)
    brevant_use_pch(${name} brevant_library_${kind}_pch)
  else()
    brevant_use_pch(${name} brevant_library_pch)
  endif()
endfunction()

# Takes the sources whose paths match `regex` out of a target that a folder glob filled.
function(brevant_drop_sources target regex)
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources EXCLUDE REGEX "${regex}")
  set_property(TARGET ${target} PROPERTY SOURCES ${sources})
endfunction()

# One test executable per test folder; every .cpp below it is a test file.
function(brevant_test name dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock brevant_test_main)
  brevant_pch_kind(kind ${ARG_DEPS})
  if(kind)
    # Widget tests all link Qt Test, and Qt Network through the application: Qt Test's header
    # looks at which Qt modules are linked.
    set(owner brevant_test_widgets_pch)
    set(deps Qt6::Widgets Qt6::Network Qt6::Test)
    set(headers ${BREVANT_PCH_QT_WIDGETS_HEADERS} <QSignalSpy> <QTest>)
  else()
    set(owner brevant_test_pch)
    set(deps "")
    set(headers "")
  endif()
  if(NOT TARGET ${owner})
    brevant_pch_owner(${owner} DEPS nlohmann_json::nlohmann_json GTest::gtest ${deps}
      HEADERS ${BREVANT_PCH_HEADERS} <gtest/gtest.h> ${headers})
  endif()
  brevant_use_pch(${name} ${owner})
  brevant_suite_tests(${name} "QT_QPA_PLATFORM=offscreen")
endfunction()

# Gives one source file of a target the absolute paths it needs, as definitions of that file
# alone: the target's other files keep command lines a clone in another folder finds in the
# compiler cache.
function(brevant_source_paths source)
  set_property(SOURCE ${source} APPEND PROPERTY COMPILE_DEFINITIONS ${ARGN})
endfunction()

# One CTest test per GoogleTest suite of a test executable, listed after each link.
function(brevant_suite_tests name environment)
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake")
  string(REPLACE ";" "|" environment "${environment}")
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} "-DEXE=$<TARGET_FILE:${name}>" "-DOUT=${list_file}"
      "-DDIR=${CMAKE_CURRENT_BINARY_DIR}" "-DENV=${environment}"
      -P ${PROJECT_SOURCE_DIR}/cmake/SuiteTests.cmake
    BYPRODUCTS ${list_file}
    VERBATIM)
  file(WRITE ${include_file}
    "if(EXISTS \"${list_file}\")\n"
    "  include(\"${list_file}\")\n"
    "else()\n"
    "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# One benchmark executable per bench folder.
function(brevant_bench name dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  add_dependencies(bench ${name})
endfunction()
