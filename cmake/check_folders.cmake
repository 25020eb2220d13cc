# Which folders of src/ a folder's code may include from: the build stops on any other include.
#   cmake -DSOURCE_DIR=<src> -DSTAMP=<file> -P check_folders.cmake
# The web host builds the web view and knows no chrome; the chrome and the sheets know no web
# host, media or account (they act through the controller); the sheets know no chrome; the
# state knows no sheets; the GTK helpers (ui) sit below every view (chrome, sheets, the sign-in
# window); the web process's extension knows only the bridge's texts and its own message;
# src/app puts everything together and may include anything. No view (gtk_* in chrome,
# sheets and ui) includes the controller: views see the app through bridge/view_port.h, and no
# view holds or connects GObjects by hand (GObjectPtr and connect() in common/ do it). The
# controller is defined in bridge/ only: a subsystem registers with it, it does not add members.
cmake_minimum_required(VERSION 3.25)

set(allowed_common common)
set(allowed_state common state)
set(allowed_bridge common state bridge)
set(allowed_ui common state ui)
set(allowed_sheets common state bridge ui sheets)
set(allowed_chrome common state bridge ui sheets chrome)
set(allowed_webhost common state bridge ui webhost webextension)
set(allowed_media common state bridge media)
set(allowed_account common state bridge ui account)
set(allowed_encoder common state bridge media encoder)
set(allowed_webextension bridge webextension)

set(found "")
foreach(folder common state bridge ui sheets chrome webhost media account encoder webextension)
  file(GLOB_RECURSE files ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(file ${files})
    file(STRINGS ${file} includes REGEX "^#include \"[a-z_]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"([a-z_]+)/.*" "\\1" target "${line}")
      file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
      if(NOT target IN_LIST allowed_${folder})
        string(APPEND found "  ${name}: ${line} (${folder}/ may include from: ${allowed_${folder}})\n")
      elseif(name MATCHES "^(chrome|sheets|ui)/gtk_" AND line MATCHES "bridge/native_controller.h")
        string(APPEND found "  ${name}: ${line} (a view sees the app through bridge/view_port.h)\n")
      endif()
    endforeach()
  endforeach()
endforeach()
file(GLOB views ${SOURCE_DIR}/chrome/gtk_* ${SOURCE_DIR}/sheets/gtk_* ${SOURCE_DIR}/ui/gtk_*)
foreach(file ${views})
  file(STRINGS ${file} calls REGEX "(^|[^a-z_])(g_object_(ref|unref)|g_signal_connect[a-z_]*|g_free) *\\(")
  file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
  foreach(line ${calls})
    string(STRIP "${line}" line)
    string(APPEND found "  ${name}: ${line} (a view holds GObjectPtr/GCharPtr and connects with connect())\n")
  endforeach()
endforeach()
# A definition at namespace scope: `Type NativeController::name(`, a constructor, a destructor,
# a nested class's member or an operator (a use inside a function is indented).
set(controller_definition
    "^([^ \t#/*][^=;(]*[ \t*&>])?NativeController::([A-Za-z_][A-Za-z0-9_]*::)*(~?[A-Za-z_][A-Za-z0-9_]*|operator[^(]*) *[<({=]")
file(GLOB_RECURSE sources ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
foreach(file ${sources})
  file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
  if(name MATCHES "^bridge/")
    continue()
  endif()
  file(STRINGS ${file} definitions REGEX "${controller_definition}")
  foreach(line ${definitions})
    string(APPEND found "  ${name}: ${line} (the controller is defined in bridge/; a subsystem "
                        "registers with it)\n")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "Includes across the folders' bounds, GObjects held by hand in a view, or "
                      "the controller defined outside bridge/ (cmake/check_folders.cmake):\n${found}")
endif()
file(TOUCH ${STAMP})
