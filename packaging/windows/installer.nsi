; The setup program of the HALVEX tools for Windows, made with makensis: it installs
; movie.exe, ostrel.exe and the README for the current user (the default, which needs
; no administrator) or, with /AllUsers or the choice on its first page when it runs
; as an administrator, for every user; adds a Start menu entry for the viewer, makes
; the viewer the program of .dcx files and an "Open with" choice for the other
; formats it reads, and lists an uninstaller in Apps & features that removes every
; file and registry value it made. /S installs (and uninstalls) without a window.
;
; makensis gets with /D: VERSION, MOVIE and OSTREL (the programs), README, ICON
; (the viewer's icon file) and OUTFILE (packaging/windows/CMakeLists.txt).
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include MUI2.nsh
!include nsDialogs.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define PRODUCT "HALVEX tools"
!define VIEWER "HALVEX Movie Viewer"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define PROGID "HALVEX.Movie"
!define APPLICATION_KEY "Software\Classes\Applications\movie.exe"
!define ELEVATION_REQUIRED 740  ; ERROR_ELEVATION_REQUIRED, the exit code of a refused /AllUsers

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"

Var AllUsers         ; 1 when installing for every user
Var ChosenFolder     ; the folder given with /D, kept whatever the mode
Var ModeAllUsers
Var ModeCurrentUser

Page custom ModePage ModePageLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Every extension of the formats movie reads; .dcx is made its own.
!macro ForEachExtension MACRO
  !insertmacro ${MACRO} .dcx
  !insertmacro ${MACRO} .pcx
  !insertmacro ${MACRO} .bmp
  !insertmacro ${MACRO} .jpg
  !insertmacro ${MACRO} .jpeg
  !insertmacro ${MACRO} .jpe
  !insertmacro ${MACRO} .jfif
  !insertmacro ${MACRO} .tif
  !insertmacro ${MACRO} .tiff
  !insertmacro ${MACRO} .png
  !insertmacro ${MACRO} .gif
!macroend

!macro AddOpenWith EXTENSION
  WriteRegStr SHCTX "Software\Classes\${EXTENSION}\OpenWithProgids" "${PROGID}" ""
  WriteRegStr SHCTX "${APPLICATION_KEY}\SupportedTypes" "${EXTENSION}" ""
!macroend

; Our value goes; the keys go only when nothing else is left in them.
!macro RemoveOpenWith EXTENSION
  DeleteRegValue SHCTX "Software\Classes\${EXTENSION}\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty SHCTX "Software\Classes\${EXTENSION}\OpenWithProgids"
  DeleteRegKey /ifempty SHCTX "Software\Classes\${EXTENSION}"
!macroend

; The mode from the command line (/AllUsers, else /CurrentUser), refused without
; an administrator's rights: Windows cannot grant them to a program it did not ask.
!macro ReadMode UN
  Function ${UN}ReadMode
    StrCpy $AllUsers 0
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/AllUsers" $1
    ${IfNot} ${Errors}
      StrCpy $AllUsers 1
      UserInfo::GetAccountType
      Pop $0
      ${If} $0 != "Admin"
        MessageBox MB_ICONSTOP "The ${PRODUCT} for all users need an administrator: run this program as administrator." /SD IDOK
        SetErrorLevel ${ELEVATION_REQUIRED}
        Quit
      ${EndIf}
    ${EndIf}
  FunctionEnd
!macroend
!insertmacro ReadMode ""
!insertmacro ReadMode "un."

; The shell folders, the registry root (SHCTX) and the default folder of the mode.
Function UseMode
  ${If} $AllUsers == 1
    SetShellVarContext all
    StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT}"
  ${Else}
    SetShellVarContext current
    StrCpy $INSTDIR "$LOCALAPPDATA\Programs\${PRODUCT}"
  ${EndIf}
  StrCmp $ChosenFolder "" +2
  StrCpy $INSTDIR $ChosenFolder
FunctionEnd

Function .onInit
  StrCpy $ChosenFolder $INSTDIR
  Call ReadMode
  Call UseMode
FunctionEnd

Function ModePage
  !insertmacro MUI_HEADER_TEXT "Installation for" "Who may use the ${PRODUCT} on this computer?"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateRadioButton} 0 0 100% 12u "Only &me (no administrator needed)"
  Pop $ModeCurrentUser
  ${NSD_CreateRadioButton} 0 20u 100% 12u "&Everyone who uses this computer"
  Pop $ModeAllUsers
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 != "Admin"
    EnableWindow $ModeAllUsers 0
    ${NSD_CreateLabel} 12u 34u 100% 24u "For everyone, run the setup program as administrator."
    Pop $0
  ${EndIf}
  ${If} $AllUsers == 1
    ${NSD_Check} $ModeAllUsers
  ${Else}
    ${NSD_Check} $ModeCurrentUser
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function ModePageLeave
  ${NSD_GetState} $ModeAllUsers $0
  ${If} $0 == ${BST_CHECKED}
    StrCpy $AllUsers 1
  ${Else}
    StrCpy $AllUsers 0
  ${EndIf}
  Call UseMode
FunctionEnd

Section
  SetOutPath $INSTDIR
  File "${MOVIE}"
  File "${OSTREL}"
  File "${README}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${VIEWER}.lnk" "$INSTDIR\movie.exe"

  ${If} $AllUsers == 1
    StrCpy $0 "/AllUsers"
  ${Else}
    StrCpy $0 "/CurrentUser"
  ${EndIf}
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "HALVEX"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\movie.exe,0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" $0'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S $0'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $1 $2 $3
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $1

  WriteRegStr SHCTX "Software\Classes\${PROGID}" "" "DCX movie"
  WriteRegStr SHCTX "Software\Classes\${PROGID}\DefaultIcon" "" "$INSTDIR\movie.exe,0"
  WriteRegStr SHCTX "Software\Classes\${PROGID}\shell\open\command" "" '"$INSTDIR\movie.exe" "%1"'
  WriteRegStr SHCTX "Software\Classes\.dcx" "" "${PROGID}"
  WriteRegStr SHCTX "${APPLICATION_KEY}" "FriendlyAppName" "${VIEWER}"
  WriteRegStr SHCTX "${APPLICATION_KEY}\shell\open\command" "" '"$INSTDIR\movie.exe" "%1"'
  !insertmacro ForEachExtension AddOpenWith
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'  ; SHCNE_ASSOCCHANGED
SectionEnd

Function un.onInit
  Call un.ReadMode
  ${If} $AllUsers == 1
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
FunctionEnd

Section Uninstall
  Delete "$INSTDIR\movie.exe"
  Delete "$INSTDIR\ostrel.exe"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${VIEWER}.lnk"

  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  DeleteRegKey SHCTX "Software\Classes\${PROGID}"
  DeleteRegKey SHCTX "${APPLICATION_KEY}"
  ; .dcx keeps a program that took it over since.
  ReadRegStr $0 SHCTX "Software\Classes\.dcx" ""
  ${If} $0 == "${PROGID}"
    DeleteRegValue SHCTX "Software\Classes\.dcx" ""
  ${EndIf}
  !insertmacro ForEachExtension RemoveOpenWith
  ; The parents too where we were their only content (never so on a used Windows).
  DeleteRegKey /ifempty SHCTX "Software\Classes\Applications"
  DeleteRegKey /ifempty SHCTX "Software\Classes"
  DeleteRegKey /ifempty SHCTX "Software\Microsoft\Windows\CurrentVersion\Uninstall"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
  ; The uninstaller runs from a copy of itself in the temporary folder, which
  ; cannot remove itself while it runs: Windows removes it at the next start.
  ${If} $EXEDIR != $INSTDIR
    Delete /REBOOTOK "$EXEPATH"
    RMDir /REBOOTOK "$EXEDIR"
  ${EndIf}
SectionEnd
