# Hostwarden's Windows resources: the main window's dialog and menu, the icons, the log tab
# images, the status page's icon, the manifest and the version information.
#
# Usage, in any CMakeLists.txt of the Windows build:
#   include(<path>/Resources/Resources.cmake)
#   add_executable(x ... ${HW_RESOURCE_FILES})
#
# Every directory that includes this file draws its own copy of the icons into
# ${CMAKE_CURRENT_BINARY_DIR}/icons (make_icons.py, at build time), so targets of several
# directories can link the same resources without sharing a generated file.
#
# Sets:
#   HW_RESOURCE_FILES        sources to add to an executable: the .rc and the generated images
#   HW_RESOURCE_INCLUDE_DIR  the folder holding Resource.h (control, menu and icon ids)
#   HW_ICON_DIR              the folder the images are drawn into

set(HW_RESOURCE_INCLUDE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(HW_ICON_DIR ${CMAKE_CURRENT_BINARY_DIR}/icons)
set(HW_ICON_PYTHON /usr/bin/python3 CACHE FILEPATH "Python 3 interpreter that draws the icons")

# What make_icons.py writes; Hostwarden.rc refers to these names.
set(_hw_image_names
  app.ico start_stop.ico start.ico stop.ico system.ico clock.ico info.ico
  light_green.ico light_red.ico light_amber.ico light_grey.ico
  folder_document.ico folder_gear.ico switch_off.ico switch_on.ico
  clipboard.ico clipboard_checklist.ico
  busy_1.ico busy_2.ico busy_3.ico busy_4.ico install.ico
  hourglass.ico hourglass_pending.ico
  web.ico tabs.bmp)
list(TRANSFORM _hw_image_names PREPEND ${HW_ICON_DIR}/ OUTPUT_VARIABLE _hw_images)

add_custom_command(
  OUTPUT ${_hw_images}
  COMMAND ${HW_ICON_PYTHON} ${HW_RESOURCE_INCLUDE_DIR}/make_icons.py ${HW_ICON_DIR}
  DEPENDS ${HW_RESOURCE_INCLUDE_DIR}/make_icons.py
  COMMENT "Drawing Hostwarden's icons"
  VERBATIM)

set(_hw_rc ${HW_RESOURCE_INCLUDE_DIR}/Hostwarden.rc)
# windres looks for Resource.h beside the .rc, for the version header and the manifest in the
# generated folder (written from the project's version) and for the images in the icon folder;
# it does not scan ICON and BITMAP statements for dependencies.
set_property(SOURCE ${_hw_rc} PROPERTY INCLUDE_DIRECTORIES ${HW_RESOURCE_INCLUDE_DIR} ${HW_GENERATED_DIR} ${HW_ICON_DIR})
set_property(SOURCE ${_hw_rc} PROPERTY OBJECT_DEPENDS
  ${_hw_images} ${HW_RESOURCE_INCLUDE_DIR}/Resource.h ${HW_GENERATED_DIR}/HostwardenVersion.h ${HW_GENERATED_DIR}/Hostwarden.manifest
  ${HW_RESOURCE_INCLUDE_DIR}/../WebStatus/Html/style.css)

set(HW_RESOURCE_FILES ${_hw_rc} ${_hw_images})
unset(_hw_rc)
unset(_hw_images)
unset(_hw_image_names)
