# Sources of the toolbar, the sheet launcher, the warning sheets and the
# erase-all sheet; included by this folder's CMakeLists.txt. The .ui files lie
# beside their classes, where AUTOUIC finds them.
set(_sheets_dir ${CMAKE_CURRENT_LIST_DIR})
# A file is listed once it builds.
set(KESTRINE_SHEETS_SOURCES
  ${_sheets_dir}/QNToolBarItemView.h
  ${_sheets_dir}/QNToolBarItemView.cpp
  ${_sheets_dir}/QNToolbarItem.h
  ${_sheets_dir}/QNToolbarItem.cpp
  ${_sheets_dir}/QNToolbar.h
  ${_sheets_dir}/QNToolbar.cpp
  ${_sheets_dir}/QNFeatureSheets.h
  ${_sheets_dir}/QNPrivateDataSheets.h
  ${_sheets_dir}/AppDelegateToolbar.h
  ${_sheets_dir}/AppDelegateToolbar.cpp
  ${_sheets_dir}/AppDelegate+Toolbar.cpp
  ${_sheets_dir}/QNSheetButtonStyle.h
  ${_sheets_dir}/QNWarningBeforeDeletePanel.h
  ${_sheets_dir}/QNWarningBeforeDeletePanel.cpp
  ${_sheets_dir}/QNFindiPhoneWarning.h
  ${_sheets_dir}/QNFindiPhoneWarning.cpp
  ${_sheets_dir}/Vellory.h
  ${_sheets_dir}/Vellory.cpp
)
# Translation source of these classes (context = table name).
set(KESTRINE_SHEETS_TS_FILES ${_sheets_dir}/../resources/i18n/sheets.ts)
