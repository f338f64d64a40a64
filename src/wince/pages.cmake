# The wizard pages of this folder (Qt Widgets, forms in .ui files), built apart from the
# Qt-free library of the folder; included from src/wizard/CMakeLists.txt when the GUI is built.
file(GLOB VORLINK_WINCE_PAGE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/fmu*.cpp)
file(GLOB VORLINK_WINCE_PAGE_HEADERS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/fmu*.h)
file(GLOB VORLINK_WINCE_PAGE_FORMS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/fmu*.ui)
add_library(vorlink_wince_pages STATIC
  ${VORLINK_WINCE_PAGE_SOURCES} ${VORLINK_WINCE_PAGE_HEADERS} ${VORLINK_WINCE_PAGE_FORMS})
set_target_properties(vorlink_wince_pages PROPERTIES AUTOMOC ON AUTOUIC ON)
target_link_libraries(vorlink_wince_pages PUBLIC vorlink_wizard_base vorlink_appmanager Qt6::Widgets)
