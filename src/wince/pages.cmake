# The wizard pages of this folder (fmu*.cpp/.h/.ui, Qt Widgets) build into vorlink_wince_pages,
# apart from the folder's Qt-free library; included from src/wizard/CMakeLists.txt.
vorlink_add_pages(wince ${CMAKE_CURRENT_LIST_DIR})
# The pages do all their work through the Windows CE loader and its boot menu.
target_link_libraries(vorlink_wince_pages PUBLIC vorlink_wince)
