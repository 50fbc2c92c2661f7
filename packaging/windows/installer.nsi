; The station's installer: per user, into a folder the user can write (the
; self-update replaces the station's files there, and the settings file
; orvana_ruru.ini lives beside the program), without administrator rights.
;
;   makensis /DVERSION=1.0.0.0 /DSOURCE=<deployed folder> /DOUTFILE=<setup.exe> installer.nsi
Unicode true
; The station is a 64-bit program: so is its installer (it also runs where Windows has no 32-bit part).
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma

!ifndef VERSION
  !error "VERSION is missing (/DVERSION=1.0.0.0)"
!endif
!ifndef SOURCE
  !error "SOURCE is missing (/DSOURCE=<the deployed folder>)"
!endif
!ifndef OUTFILE
  !define OUTFILE "orvana_ruru-${VERSION}-setup.exe"
!endif

!include "MUI2.nsh"

Name "Orvana Ruru ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Orvana Ruru"
InstallDirRegKey HKCU "Software\Orvana Ruru" "InstallDir"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\orvana_ruru.exe"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Czech"

VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=${LANG_CZECH} "ProductName" "Orvana Ruru"
VIAddVersionKey /LANG=${LANG_CZECH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_CZECH} "FileDescription" "Orvana Ruru – instalace"

Section "Orvana Ruru"
  SetOutPath "$INSTDIR"
  ; The settings file (orvana_ruru.ini) is the operator's: never shipped, never overwritten.
  File /r /x "orvana_ruru.ini" "${SOURCE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKCU "Software\Orvana Ruru" "InstallDir" "$INSTDIR"
  CreateShortcut "$SMPROGRAMS\Orvana Ruru.lnk" "$INSTDIR\orvana_ruru.exe"
  CreateShortcut "$DESKTOP\Orvana Ruru.lnk" "$INSTDIR\orvana_ruru.exe"
  WriteRegStr HKCU "Software\Microsoft\Windows\CurrentVersion\Uninstall\OrvanaRuru" "DisplayName" "Orvana Ruru"
  WriteRegStr HKCU "Software\Microsoft\Windows\CurrentVersion\Uninstall\OrvanaRuru" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "Software\Microsoft\Windows\CurrentVersion\Uninstall\OrvanaRuru" "UninstallString" '"$INSTDIR\uninstall.exe"'
SectionEnd

Section "Uninstall"
  ; The program's files go; the settings file (orvana_ruru.ini) stays for a later installation.
  Delete "$INSTDIR\*.exe"
  Delete "$INSTDIR\*.dll"
  Delete "$INSTDIR\*.htm"
  Delete "$INSTDIR\*.png"
  Delete "$INSTDIR\qt.conf"
  Delete "$INSTDIR\Update.log"
  RMDir /r "$INSTDIR\Temp"
  ; The folders of Qt's deployment.
  RMDir /r "$INSTDIR\generic"
  RMDir /r "$INSTDIR\iconengines"
  RMDir /r "$INSTDIR\imageformats"
  RMDir /r "$INSTDIR\networkinformation"
  RMDir /r "$INSTDIR\platforms"
  RMDir /r "$INSTDIR\styles"
  RMDir /r "$INSTDIR\tls"
  RMDir /r "$INSTDIR\translations"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Orvana Ruru.lnk"
  Delete "$DESKTOP\Orvana Ruru.lnk"
  Delete "$INSTDIR\uninstall.exe"
  DeleteRegKey HKCU "Software\Microsoft\Windows\CurrentVersion\Uninstall\OrvanaRuru"
  DeleteRegKey HKCU "Software\Orvana Ruru"
SectionEnd
