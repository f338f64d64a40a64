# The wizard pages of this folder (fmu*.cpp/.h/.ui, Qt Widgets) build into vorlink_comm_pages,
# apart from the folder's Qt-free library; included from src/wizard/CMakeLists.txt.
vorlink_add_pages(comm ${CMAKE_CURRENT_LIST_DIR})
# The connection pages drive the boot ROM's and the power board's devices and search with
# their factories; they close the Windows CE loader's port before they use one.
target_link_libraries(vorlink_comm_pages PUBLIC vorlink_comm vorlink_bootloader vorlink_power vorlink_wince)
