; The Windows installer (NSIS 3, makensis), made by scripts/package windows, which passes
;   VERSION   the project version (1.0.0.1)
;   BIN       the folder with vorlink.exe and vorlink-cli.exe
;   README    the README file
;   OUTFILE   the installer to write
; It installs both programs and the README into Program Files\Vorlink, has vorlink-cli
; write the default vorlink.ini and POSDevices.ini there unless they exist (an upgrade
; keeps the user's settings and image folders), adds a Start-menu
; shortcut and an uninstaller listed in Programs and Features. The uninstaller removes
; what the installer put there and leaves the settings, the catalogue and the log.
; Silent: setup.exe /S [/D=folder], uninstall.exe /S.

; A 64-bit installer: it runs where the programs run (and under a 64-bit wine alone).
Target amd64-unicode
!include MUI2.nsh
!include LogicLib.nsh
!include WinVer.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vorlink"
; The models of the catalogue (sections "1" to "10").
!define MODEL_COUNT 10

Name "Vorlink ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Vorlink"
; The wizard asks for the administrator's rights anyway; the installer writes to Program
; Files and HKLM.
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ManifestSupportedOS all

VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=1049 "ProductName" "Vorlink"
VIAddVersionKey /LANG=1049 "CompanyName" "Vorlink"
VIAddVersionKey /LANG=1049 "FileDescription" "Установка Vorlink"
VIAddVersionKey /LANG=1049 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "LegalCopyright" "Vorlink"

!define MUI_ICON "${__FILEDIR__}/vorlink.ico"
!define MUI_UNICON "${__FILEDIR__}/vorlink.ico"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\vorlink.exe"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"

Function .onInit
  ; Qt 6 inside the wizard calls what only Windows 10 has.
  ${IfNot} ${AtLeastWin10}
    MessageBox MB_ICONSTOP "Vorlink требует Windows 10 или новее." /SD IDOK
    Abort
  ${EndIf}
  SetShellVarContext all
  ; An upgrade goes where the last installation went, unless /D= named a folder.
  ${If} $INSTDIR == "$PROGRAMFILES64\Vorlink"
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 != ""
      StrCpy $INSTDIR $0
    ${EndIf}
  ${EndIf}
FunctionEnd

; Windows keeps a running program's file open: an upgrade while the wizard or vorlink-cli
; runs would leave that program as it was, the other one replaced, and report success; an
; uninstall would leave it behind without its entry. Each program is opened for writing
; first; one that is in use stops the installer or the uninstaller before it changes
; anything (silent: exit code 2).
!macro CheckNotRunning EXE
  ${If} ${FileExists} "$INSTDIR\${EXE}"
    ${Do}
      ClearErrors
      FileOpen $0 "$INSTDIR\${EXE}" a
      ${IfNot} ${Errors}
        FileClose $0
        ${Break}
      ${EndIf}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${EXE} запущен из $INSTDIR. Закройте программу и повторите попытку." /SD IDCANCEL IDRETRY +2
      Abort "${EXE} запущен: установка прервана"
    ${Loop}
  ${EndIf}
!macroend

Section "Vorlink"
  !insertmacro CheckNotRunning "vorlink.exe"
  !insertmacro CheckNotRunning "vorlink-cli.exe"
  SetOutPath "$INSTDIR"
  File "${BIN}/vorlink.exe"
  File "${BIN}/vorlink-cli.exe"
  File "/oname=README.md" "${README}"

  ; The settings and the catalogue as the program writes them (vorlink-cli saves both at
  ; the end of a command): every model's images in the program folder, in the program's
  ; code page, or UTF-8 with its mark for a folder name CP1251 lacks. WriteINIStr writes
  ; the system's ANSI code page, which turns a Cyrillic folder into question marks where
  ; that code page has no Cyrillic. Made here, with the administrator's rights, so that
  ; a user without the right to write here finds them; an upgrade's files stay as they are.
  ${IfNot} ${FileExists} "$INSTDIR\POSDevices.ini"
  ${OrIfNot} ${FileExists} "$INSTDIR\vorlink.ini"
    nsExec::Exec '"$INSTDIR\vorlink-cli.exe" models'
    Pop $0
  ${EndIf}
  ; A program that did not run leaves the catalogue to be written here.
  ${IfNot} ${FileExists} "$INSTDIR\POSDevices.ini"
    ${For} $1 1 ${MODEL_COUNT}
      WriteINIStr "$INSTDIR\POSDevices.ini" "$1" "ImageFolder" "$INSTDIR"
    ${Next}
  ${EndIf}

  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Vorlink.lnk" "$INSTDIR\vorlink.exe" "" "$INSTDIR\vorlink.exe" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Vorlink"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Vorlink"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\vorlink.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  SetShellVarContext all
FunctionEnd

Section "Uninstall"
  !insertmacro CheckNotRunning "vorlink.exe"
  !insertmacro CheckNotRunning "vorlink-cli.exe"
  Delete "$INSTDIR\vorlink.exe"
  Delete "$INSTDIR\vorlink-cli.exe"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\uninstall.exe"
  Delete "$SMPROGRAMS\Vorlink.lnk"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ; The folder goes only when nothing of the user's is left in it.
  RMDir "$INSTDIR"
SectionEnd
