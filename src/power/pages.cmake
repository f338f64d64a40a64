# The wizard pages of this folder (fmu*.cpp/.h/.ui, Qt Widgets) build into vorlink_power_pages,
# apart from the folder's Qt-free library; included from src/wizard/CMakeLists.txt.
vorlink_add_pages(power ${CMAKE_CURRENT_LIST_DIR})
# The load page derives from the boot-loader pages' fmuWorkLoad.
target_link_libraries(vorlink_power_pages PUBLIC vorlink_power vorlink_bootloader_pages)
