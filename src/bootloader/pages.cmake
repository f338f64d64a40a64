# The wizard pages of this folder (fmu*.cpp/.h/.ui, Qt Widgets) build into vorlink_bootloader_pages,
# apart from the folder's Qt-free library; included from src/wizard/CMakeLists.txt.
vorlink_add_pages(bootloader ${CMAKE_CURRENT_LIST_DIR})
# fmuWorkLoad is the base of both load pages (the power board's too).
target_link_libraries(vorlink_bootloader_pages PUBLIC vorlink_bootloader)
